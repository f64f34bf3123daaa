// The writers the system's own channels take, and the pace of reports on the others.
#include "common/SenderCheck.h"

#include <unistd.h>

namespace vardel {

bool IsOwnUserSender(const std::vector<platform::MailslotSender>& senders, std::size_t i) {
  // The sender is compared with this process's effective user id, and a sender that is not local
  // is refused whatever its userId.
  return i < senders.size() && senders[i].local && senders[i].userId == static_cast<std::uint32_t>(::geteuid());
}

const platform::MailslotSender* SenderAt(const std::vector<platform::MailslotSender>& senders, std::size_t i) {
  return i < senders.size() ? &senders[i] : nullptr;
}

std::string SenderText(const platform::MailslotSender* sender) {
  if (!sender) return "an unknown writer";
  // Remote writers are named only by their address.
  if (!sender->local) return "the computer at " + sender->address;
  return "user " + std::to_string(sender->userId) + ", process " + std::to_string(sender->processId);
}

std::string RefusedSince(std::uint64_t unreported, std::string_view things) {
  if (unreported == 0) return {};
  // The text starts with two spaces so that it reads on from the report it follows.
  return "  " + std::to_string(unreported) + " more " + std::string(things) +
         " of this user were refused since the last report.";
}

std::optional<std::uint64_t> RefusalReports::Due(const platform::MailslotSender* sender,
                                                 std::chrono::steady_clock::time_point now) {
  // Remote and missing writers all share the kUnknownUserId entry, so once one of them is
  // reported, the others are held back for the interval.
  return Due(sender && sender->local ? sender->userId : platform::kUnknownUserId, now);
}

std::optional<std::uint64_t> RefusalReports::Due(std::uint32_t userId, std::chrono::steady_clock::time_point now) {
  // A user seen for the first time is reported at once with a count of 0.
  auto [it, first] = users_.try_emplace(userId);
  Last& last = it->second;
  // Refusals at 0 s, 10 s and 20 s give 0, nullopt and nullopt; one at 61 s gives 2 and starts the
  // count again.
  if (!first && now - last.reported < kInterval) {
    ++last.unreported;
    return std::nullopt;
  }
  const std::uint64_t unreported = last.unreported;
  last = {now, 0};
  // Users who stopped writing long ago are forgotten, so that the table stays small.
  if (users_.size() > 4096)
    std::erase_if(users_, [&](const auto& entry) { return now - entry.second.reported >= kInterval; });
  return unreported;
}

}  // namespace vardel
