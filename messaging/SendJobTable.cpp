/*
 * Runs background sends. Store puts a job into a free slot and starts a detached thread on Work,
 * which sends by the job's kind and then frees the slot. A failed send goes to QueueFailedMessage,
 * which writes a fail-queue file; when that cannot be done, it writes an error record saying the
 * message is lost. Exports and workers share the slots and timeouts, and read or change them only
 * under lock_.
 */
#include "messaging/SendJobTable.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/EventWriter.h"
#include "platform/core/LastError.h"
#include "platform/core/SystemMessages.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

bool SmtpWorker(const SendJob& job, const SendTimeouts& timeouts) {
  // Only SMTP takes the table's timeouts; the syslog and pop-up senders are called without them.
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
constexpr std::string_view kLostError =
    "A message could not be delivered, and could not be queued for re-delivery either, so it is lost: ";

}  // namespace

SendJobTable& SendJobTable::Instance() {
  // The table is allocated once and never deleted, so no destructor runs at exit while detached
  // workers may still use it.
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
          // The thread starts while lock_ is held, so Work waits at its own lock until this Store
          // has returned.
          std::thread(&SendJobTable::Work, this, slot).detach();
        } catch (const std::system_error&) {
          // The job is dropped with the slot, because a worker that never started cannot queue it.
          slots_[slot].reset();
          return kJobNotStarted;
        }
        return kJobStarted;
      }
    }
    // The lock is released during the sleep so finishing workers can free slots; 10 passes of 200
    // ms make about 2 seconds.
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
    // The timeouts are copied under the lock, so SetTimeouts during a send affects only later
    // jobs.
    timeouts = timeouts_;
  }
  bool sent = false;
  // The job is read outside the lock; only this worker resets its slot, so the pointer stays valid
  // until then.
  switch (job->kind) {
    case kSendSmtp: sent = SmtpWorker(*job, timeouts); break;
    case kSendSyslog: sent = SysLogWorker(*job); break;
    default: sent = NetPopupWorker(*job); break;
  }
  if (!sent && job->queueTag != "NOQUEUE") QueueFailedMessage(*job);
  std::lock_guard guard(lock_);
  // The slot is freed last, so ActiveJobs keeps counting it until the message is sent or queued.
  slots_[slot].reset();
}

void QueueFailedMessage(const SendJob& job) {
  auto folder = FailQueueFolder();
  FailQueueEntry entry;
  entry.kind = job.kind;
  entry.to = job.to;
  entry.from = job.from;
  entry.server = job.server;
  entry.host = job.host;
  entry.port = job.port;
  entry.data = job.data;
  entry.queueTag = job.queueTag;
  // A message is said to be queued only once its file is written; one that could not be
  // is said to be lost, whatever its tag.
  auto written = folder ? WriteFailQueueFile(*folder, entry) : std::nullopt;
  if (written) {
    if (job.queueTag == "NONE") {
      const std::int16_t warning = 2;
      EventWriter().WriteEvent(std::string(kQueuedWarning) + written->string(), warning,
                               std::string(kVardelServiceSource));
    }
    return;
  }
  std::string why = "the fail queue's folder is not known (InstallPath)";
  if (folder) {
    // The code is read right after the failed write, before other calls can replace it.
    const platform::DWORD error = platform::GetLastError();
    const std::string text(platform::Trim(platform::SystemMessageText(error)));
    why = "the fail queue " + folder->string() + " could not be written: " +
          (text.empty() ? "error " + std::to_string(error) : text);
  }
  const std::int16_t error = 1;
  EventWriter().WriteEvent(std::string(kLostError) + DescribeFailQueueEntry(entry) + " (" + why + ").", error,
                           std::string(kVardelServiceSource));
}

}  // namespace vardel
