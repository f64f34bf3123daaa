// The background sends: a table of 50 job slots under one lock, one detached worker
// thread per job, and the fail queue for what the workers could not send.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/FailQueueEntry.h"
#include "messaging/Senders.h"

namespace vardel {

/// One background message: the job's own copies of the caller's arguments.
struct SendJob {
  SendKind kind = kSendPopup;
  std::string to;        // pop-up recipient or mail recipient
  std::string from;      // mail
  std::string server;    // mail
  std::string host;      // syslog
  std::int32_t port = 0; // mail and syslog; only the low 16 bits are used
  bool isAddress = false;  // server or host is a dotted address
  std::string data;      // pop-up message, mail data or syslog message
  std::string queueTag;
};

/// Results of Store, as the background exports return them.
inline constexpr std::int32_t kJobStarted = 1;
inline constexpr std::int32_t kJobNoSlot = 0;
inline constexpr std::int32_t kJobNotStarted = -1;

class SendJobTable {
 public:
  static constexpr int kSlots = 50;
  static constexpr int kPasses = 10;
  static constexpr int kPassSleepMs = 200;

  /// The process's table; created when the library is loaded and never destroyed, so
  /// that workers still running at process exit never meet a destroyed table.
  static SendJobTable& Instance();

  /// Puts job into the first free slot and starts its worker: kJobStarted; kJobNoSlot
  /// when no slot became free in 10 passes with 200 ms sleeps between them;
  /// kJobNotStarted when the thread could not be started.
  std::int32_t Store(std::unique_ptr<SendJob> job);

  /// Slots in use right now.
  int ActiveJobs();

  /// The network time limits the workers use from now on.
  void SetTimeouts(const SendTimeouts& timeouts);

 private:
  SendJobTable() = default;
  void Work(int slot);

  std::mutex lock_;
  std::array<std::unique_ptr<SendJob>, kSlots> slots_;
  SendTimeouts timeouts_;
};

/// Writes the job's fail-queue entry; for the queue tag "NONE" also the warning record.
void QueueFailedMessage(const SendJob& job);

}  // namespace vardel
