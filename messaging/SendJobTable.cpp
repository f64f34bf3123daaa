#include "messaging/SendJobTable.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/EventWriter.h"

namespace vardel {

namespace {

bool SmtpWorker(const SendJob& job, const SendTimeouts& timeouts) {
  return SendSmtp(job.server, job.isAddress, job.to, job.from, job.data, job.port, timeouts) == kSendDone;
}

bool SysLogWorker(const SendJob& job) {
  return SendSyslog(job.host, job.port, job.isAddress, job.data) == kSendDone;
}

bool NetPopupWorker(const SendJob& job) { return SendPopup(job.to, job.data) == 1; }

constexpr std::string_view kQueuedWarning =
    "The following message could not be delivered, and was queued for re-delivery.  If the Vardel "
    "Service is generating multiple warnings like this one, you may need to check your Internet "
    "connectivity and other communication parameters.  For more information, view queued file:  ";

}  // namespace

SendJobTable& SendJobTable::Instance() {
  static SendJobTable* table = new SendJobTable();
  return *table;
}

std::int32_t SendJobTable::Store(std::unique_ptr<SendJob> job) {
  for (int pass = 0; pass < kPasses; ++pass) {
    {
      std::lock_guard guard(lock_);
      for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_[slot]) continue;
        slots_[slot] = std::move(job);
        try {
          std::thread(&SendJobTable::Work, this, slot).detach();
        } catch (const std::system_error&) {
          slots_[slot].reset();
          return kJobNotStarted;
        }
        return kJobStarted;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPassSleepMs));
  }
  return kJobNoSlot;
}

int SendJobTable::ActiveJobs() {
  std::lock_guard guard(lock_);
  int active = 0;
  for (const auto& slot : slots_) active += slot ? 1 : 0;
  return active;
}

void SendJobTable::SetTimeouts(const SendTimeouts& timeouts) {
  std::lock_guard guard(lock_);
  timeouts_ = timeouts;
}

void SendJobTable::Work(int slot) {
  const SendJob* job = nullptr;
  SendTimeouts timeouts;
  {
    // The export fills the slot before it lets go of the lock.
    std::lock_guard guard(lock_);
    job = slots_[slot].get();
    timeouts = timeouts_;
  }
  bool sent = false;
  switch (job->kind) {
    case kSendSmtp: sent = SmtpWorker(*job, timeouts); break;
    case kSendSyslog: sent = SysLogWorker(*job); break;
    default: sent = NetPopupWorker(*job); break;
  }
  if (!sent && job->queueTag != "NOQUEUE") QueueFailedMessage(*job);
  std::lock_guard guard(lock_);
  slots_[slot].reset();
}

void QueueFailedMessage(const SendJob& job) {
  auto folder = FailQueueFolder();
  if (!folder) return;
  FailQueueEntry entry;
  entry.kind = job.kind;
  entry.to = job.to;
  entry.from = job.from;
  entry.server = job.server;
  entry.host = job.host;
  entry.port = job.port;
  entry.data = job.data;
  entry.queueTag = job.queueTag;
  // The record names the file as written; when it could not be written the warning still
  // goes out, naming the folder it was meant for.
  auto written = WriteFailQueueFile(*folder, entry);
  if (job.queueTag == "NONE") {
    const std::int16_t warning = 2;
    EventWriter().WriteEvent(std::string(kQueuedWarning) + (written ? *written : *folder).string(), warning,
                             std::string(kVardelServiceSource));
  }
}

}  // namespace vardel
