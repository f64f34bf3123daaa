// The library's exports: the synchronous ones run a sender on the caller's thread, the
// background ones copy their arguments into a job and hand it to a worker.
#include "messaging/Quillpost.h"

#include <memory>
#include <string_view>

#include "messaging/SendJobTable.h"
#include "messaging/Senders.h"

using namespace vardel;

namespace {

// A null pointer becomes an empty view, so every export treats null as "" and nothing further
// checks for null.
std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Nothing to ask of the caller before the first send: the job table and its lock exist
// as soon as the library is in the process.
__attribute__((constructor)) void StartLibrary() { SendJobTable::Instance(); }

std::int32_t StoreSmtp(const char* server, std::int32_t serverIsAddress, const char* to,
                       const char* from, const char* data, const char* queueTag, std::int32_t port) {
  // Every field is copied into strings the job owns, because the worker runs after this export
  // returns and the caller may free its texts by then.
  auto job = std::make_unique<SendJob>();
  job->kind = kSendSmtp;
  job->server = Text(server);
  job->isAddress = serverIsAddress != 0;
  job->to = Text(to);
  job->from = Text(from);
  job->data = Text(data);
  job->queueTag = Text(queueTag);
  job->port = port;
  // Store's result of 1, 0 or -1 goes back to the caller unchanged.
  return SendJobTable::Instance().Store(std::move(job));
}

}  // namespace

std::int32_t SendSMTPMessage(const char* server, std::int32_t serverIsAddress, const char* to,
                             const char* from, const char* data) {
  // The plain form always uses port 25, and the CP form passes the caller's port through.
  return SendSmtp(Text(server), serverIsAddress != 0, Text(to), Text(from), Text(data), 25);
}

std::int32_t SendSMTPMessageCP(const char* server, std::int32_t serverIsAddress, const char* to,
                               const char* from, const char* data, std::int32_t port) {
  return SendSmtp(Text(server), serverIsAddress != 0, Text(to), Text(from), Text(data), port);
}

std::int32_t SendSysLogMessage(const char* host, std::int32_t port, std::int32_t hostIsAddress,
                               const char* message) {
  // Here the port comes before the address flag, unlike the SMTP exports.
  return SendSyslog(Text(host), port, hostIsAddress != 0, Text(message));
}

std::int32_t SendSMTPMessageAsync(const char* server, std::int32_t serverIsAddress, const char* to,
                                  const char* from, const char* data, const char* queueTag) {
  return StoreSmtp(server, serverIsAddress, to, from, data, queueTag, 25);
}

std::int32_t SendSMTPMessageAsyncCP(const char* server, std::int32_t serverIsAddress, const char* to,
                                    const char* from, const char* data, const char* queueTag,
                                    std::int32_t port) {
  return StoreSmtp(server, serverIsAddress, to, from, data, queueTag, port);
}

std::int32_t SendSysLogMessageAsync(const char* host, std::int32_t port, std::int32_t hostIsAddress,
                                    const char* message, const char* queueTag) {
  auto job = std::make_unique<SendJob>();
  job->kind = kSendSyslog;
  job->host = Text(host);
  job->port = port;
  job->isAddress = hostIsAddress != 0;
  job->data = Text(message);
  job->queueTag = Text(queueTag);
  return SendJobTable::Instance().Store(std::move(job));
}

std::int32_t SendNetPopup(const char* to, const char* message) { return SendPopup(Text(to), Text(message)); }

std::int32_t SendNetPopupAsync(const char* to, const char* message, const char* queueTag) {
  // A text too long for a pop-up is refused with -1 before a slot is taken. In the worker,
  // SendPopup would return 0 for it and the message would go to the fail queue unless tagged
  // NOQUEUE.
  if (!PopupTextsFit(Text(to), Text(message))) return kJobNotStarted;
  auto job = std::make_unique<SendJob>();
  job->kind = kSendPopup;
  job->to = Text(to);
  job->data = Text(message);
  job->queueTag = Text(queueTag);
  return SendJobTable::Instance().Store(std::move(job));
}
