/*
 * Checks the ping-state bookkeeping and the pinger: which names count as dotted addresses, when a
 * computer's run of answers and failures yields a notice under a given sensitivity, how many
 * computers the table follows, the exact status message text, and the pinger's return codes and
 * response texts. Each scenario gets a fresh PingStateTable, so no state carries over from one
 * scenario to the next.
 */
#include <gtest/gtest.h>

#include "service/PingStates.h"
#include "service/Pinger.h"

using namespace vardel;

// Per these cases, a dotted address needs at least four groups of digits, each of at most three
// digits; a fifth group is still accepted, while an empty group, a four-digit group, letters or a
// trailing dot are not.
TEST(PingStatesTest, DottedAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.5", true},       {"192.168.1.254", true}, {"SRV1", false},  {"10.0.5", false},
      {"10.0.0.1234", false},   {"1.2.3.4.5", true},     {"1..3.4", false}, {"a.b.c.d", false},
      {"10.0.0.", false},       {"srv.corp.example.com", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(IsDottedAddress(name), expected) << name;
}

TEST(PingStatesTest, NoticeAtTheSensitivityAndAtTheFirstAnswerAfter) {
  struct Step {
    const char* name;
    bool answered;
    bool notice;
  };
  // Each step's notice is the expected return value: at sensitivity 3 only the third failure in a
  // row notices, later failures stay silent, and the first answer afterwards notices again. Names
  // match without regard to case, so "srv1" continues the state of "SRV1".
  struct Scenario {
    std::int32_t sensitivity;
    std::vector<Step> steps;
  } scenarios[] = {
      // A known computer fails three passes, stays down, answers again.
      {3, {{"SRV1", true, false}, {"SRV1", false, false}, {"SRV1", false, false}, {"SRV1", false, true},
           {"SRV1", false, false}, {"srv1", true, true}, {"SRV1", true, false}}},
      // Two failures then an answer: nothing at all.
      {3, {{"SRV1", true, false}, {"SRV1", false, false}, {"SRV1", false, false}, {"SRV1", true, false}}},
      // Sensitivity 1: the first failure of a known and of a new computer.
      {1, {{"SRV1", true, false}, {"SRV1", false, true}, {"SRV1", true, true}, {"NEW", false, true},
           {"NEW", true, true}}},
      // A new computer that answers sends nothing; one that never did counts from 1.
      {2, {{"UP", true, false}, {"DOWN", false, false}, {"DOWN", false, true}, {"down", false, false}}},
  };
  for (const auto& scenario : scenarios) {
    PingStateTable table;
    int i = 0;
    for (const Step& step : scenario.steps) {
      // Run over the steps of each scenario; a new name that answers first sends nothing, and one
      // that starts by failing counts its failures from 1.
      EXPECT_EQ(table.UpdatePingState(step.name, step.answered, scenario.sensitivity), step.notice)
          << "sensitivity " << scenario.sensitivity << " step " << i;
      ++i;
    }
  }
}

// Once 5000 names are followed, a new name is not added and its failure gives no notice; a name
// already followed, even written in lower case, still notices its first failure at sensitivity 1.
TEST(PingStatesTest, TheTableFollowsAtMost5000Computers) {
  PingStateTable table;
  for (int i = 0; i < 5000; ++i) table.UpdatePingState("C" + std::to_string(i), true, 1);
  EXPECT_FALSE(table.UpdatePingState("ONE-MORE", false, 1));
  EXPECT_EQ(table.States().size(), 5000u);
  EXPECT_TRUE(table.UpdatePingState("c4999", false, 1));
}

TEST(PingStatesTest, StatusMessages) {
  LocalTime t = MakeLocalTime(2008, 8, 4, 9, 5, 7);
  // Pipe-separated fields: the first is "R_" with the name and a 1 appended, the two times fill
  // the two date fields in order as month_day_year_hour_minute_second, and a stop is Error 1000
  // while a restart is Information 1001.
  EXPECT_EQ(BuildPingStatusMessage("SRV1", false, "Admins", t, t),
            "R_SRV11|None|1|30000|Admins|08_04_2008_09_05_07|08_04_2008_09_05_07|Vardel Service|Error|None|1000|"
            "None|SRV1|Computer SRV1 stopped responding to ping (ICMP echo) requests.");
  EXPECT_EQ(BuildPingStatusMessage("srv1", true, "Admins", t, MakeLocalTime(2008, 12, 24, 23, 59, 59)),
            "R_srv11|None|1|30000|Admins|08_04_2008_09_05_07|12_24_2008_23_59_59|Vardel Service|Information|None|"
            "1001|None|srv1|Computer srv1 started responding to ping (ICMP echo) requests again.");
}

TEST(PingerTest, LoopbackAnswersAndBadNamesGiveMinusOne) {
  Pinger pinger;
  if (!pinger.SocketsInitialize()) GTEST_SKIP() << "no ICMP socket allowed here";
  EXPECT_EQ(pinger.ping(true, "127.0.0.1", 1000), 0);
  EXPECT_EQ(pinger.ping(true, "not.an.address.x", 1000), -1);
  EXPECT_EQ(pinger.ping(true, "0.0.0.0", 1000), -1);
  EXPECT_EQ(pinger.ping(false, "no-such-host.invalid", 1000), -1);
}

TEST(PingerTest, ResponseTexts) {
  EXPECT_EQ(Pinger::EvaluatePingResponse(0), "Success!");
  EXPECT_EQ(Pinger::EvaluatePingResponse(11010), "Request Timed Out");
  EXPECT_EQ(Pinger::EvaluatePingResponse(11032), "Negotiating IPSEC");
  EXPECT_EQ(Pinger::EvaluatePingResponse(11050), "General Failure");
  // Codes not in the table, including -1, all map to the same fallback text.
  EXPECT_EQ(Pinger::EvaluatePingResponse(11019), "Unknown Response");
  EXPECT_EQ(Pinger::EvaluatePingResponse(-1), "Unknown Response");
}
