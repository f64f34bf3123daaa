#include "common/SenderCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vardel {
namespace {

using namespace std::chrono_literals;

TEST(SenderCheckTest, OnlyLocalWritersOfThisUserAreOwn) {
  const auto self = static_cast<std::uint32_t>(::geteuid());
  std::vector<platform::MailslotSender> senders(5);
  senders[1] = {true, 10, self, {}};
  senders[2] = {true, 11, self + 1, {}};
  senders[3] = {false, 0, self, "127.0.0.1:7138"};
  senders[4] = {true, 12, platform::kUnknownUserId, {}};
  EXPECT_FALSE(IsOwnUserSender(senders, 0));
  EXPECT_TRUE(IsOwnUserSender(senders, 1));
  EXPECT_FALSE(IsOwnUserSender(senders, 2));
  EXPECT_FALSE(IsOwnUserSender(senders, 3));
  EXPECT_FALSE(IsOwnUserSender(senders, 4));
  EXPECT_FALSE(IsOwnUserSender(senders, 5));
  EXPECT_EQ(SenderText(&senders[2]), "user " + std::to_string(self + 1) + ", process 11");
  EXPECT_EQ(SenderText(nullptr), "an unknown writer");
  EXPECT_EQ(SenderAt(senders, 2), &senders[2]);
  EXPECT_EQ(SenderAt(senders, 5), nullptr);
}

// Each user is reported at its first refusal and then at most once a minute, with the
// number of refusals that went unreported in between.
TEST(SenderCheckTest, ARefusedUserIsReportedAtMostOnceAMinute) {
  RefusalReports reports;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;
  struct Step {
    std::uint32_t user;
    std::chrono::seconds at;
    std::optional<std::uint64_t> due;
  };
  const Step steps[] = {
      {65534, 0s, 0},  {65534, 1s, std::nullopt}, {65534, 59s, std::nullopt}, {1000, 59s, 0},
      {65534, 60s, 2}, {65534, 61s, std::nullopt}, {1000, 200s, 0},          {65534, 500s, 1},
  };
  for (const Step& s : steps) EXPECT_EQ(reports.Due(s.user, t0 + s.at), s.due) << s.user << " at " << s.at.count();
  EXPECT_EQ(RefusedSince(0, "scan jobs"), "");
  EXPECT_EQ(RefusedSince(2, "scan jobs"), "  2 more scan jobs of this user were refused since the last report.");
}

// A datagram's writer and a writer the channel could not name have no user of their
// own: they are paced together, apart from every local user.
TEST(SenderCheckTest, WritersWithoutAUserArePacedAsOne) {
  RefusalReports reports;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;
  const platform::MailslotSender remote{false, 0, 0, "127.0.0.1:7138"};
  const platform::MailslotSender local{true, 5, 0, {}};
  EXPECT_EQ(reports.Due(&remote, t0), 0u);
  EXPECT_EQ(reports.Due(nullptr, t0 + 1s), std::nullopt);
  EXPECT_EQ(reports.Due(&local, t0 + 2s), 0u);
  EXPECT_EQ(reports.Due(&remote, t0 + 61s), 1u);
}

}  // namespace
}  // namespace vardel
