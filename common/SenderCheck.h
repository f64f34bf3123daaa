// Who may write to the channels the system's own processes share: a process of this
// computer that runs as this process's user. A writer that is refused is reported, but
// one that keeps writing is reported only now and then.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mailslot/Mailslot.h"

namespace vardel {

/// Whether senders[i] is a process of this computer that runs as this process's user
/// (false when the list has no element i).
bool IsOwnUserSender(const std::vector<platform::MailslotSender>& senders, std::size_t i);

/// The writer of message i of a batch (senders as the channel's LastReadSenders gives
/// them); nullptr when the list has no element i.
const platform::MailslotSender* SenderAt(const std::vector<platform::MailslotSender>& senders, std::size_t i);

/// "user <uid>, process <pid>" of a local writer; a datagram's source address; "an
/// unknown writer" for none.
std::string SenderText(const platform::MailslotSender* sender);

/// What follows the report of a refusal that was due: "  <n> more <things> of this user
/// were refused since the last report." for the unreported count Due gave, nothing for 0.
std::string RefusedSince(std::uint64_t unreported, std::string_view things);

/// When each refused user was last reported.
class RefusalReports {
 public:
  static constexpr std::chrono::seconds kInterval{60};

  /// Counts a refusal of userId at now. When the user's last report is kInterval old or
  /// older (or it has none), the refusal is to be reported: the result is then the number
  /// of that user's refusals that went unreported since. nullopt: not to be reported.
  std::optional<std::uint64_t> Due(std::uint32_t userId,
                                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  /// Due for the writer of a refused message: every writer not known by its user (a
  /// datagram's, or none) counts as one unknown user.
  std::optional<std::uint64_t> Due(const platform::MailslotSender* sender,
                                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  struct Last {
    std::chrono::steady_clock::time_point reported;
    std::uint64_t unreported = 0;
  };
  std::unordered_map<std::uint32_t, Last> users_;
};

}  // namespace vardel
