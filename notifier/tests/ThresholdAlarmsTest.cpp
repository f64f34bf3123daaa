/*
 * Exercises ThresholdQueue, which holds threshold texts grouped by notification until enough of
 * them fall within their alarm's window. Process receives the alarm table and a set of hooks.
 * remoteTime reads the logging computer's clock, localNow is used when that clock is unreadable,
 * and dispatch sends one text per completed run or deleted alarm. The return value counts
 * dispatches. An entry leaves the queue when it is sent, or when its time lies more than the
 * window away from the chosen clock.
 */
#include "notifier/ThresholdAlarms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>

#include "tests/support/TempSite.h"

using namespace vardel;

namespace {

// Builds one pipe-separated queue text. The fourth field is the alarm id, the fifth the
// notification, the seventh the event time from hour, minute and second, the thirteenth the
// computer, and the last the description.
std::string Text(int hour, int minute, int second, std::string notification = "Admins", int alarm = 17,
                 std::string computer = "SRV1") {
  char time[32];
  std::snprintf(time, sizeof time, "03_05_2008_%02d_%02d_%02d", hour, minute, second);
  return "SRV13|CORP|3|" + std::to_string(alarm) + "|" + notification + "|03_05_2008_10_00_00|" + time +
         "|Src|Error|Cat|7|User|" + computer + "|Description";
}

// Configures one alarm, 17 "Failed logons", with the given count and window in seconds, and holds
// the clocks and records that the hooks read and write.
struct Harness {
  ConfigCache cache;
  ThresholdQueue queue;
  AlarmRecord current;
  std::optional<LocalTime> targetClock;
  LocalTime localClock = MakeLocalTime(2008, 3, 5, 10, 2, 0);
  std::vector<std::pair<std::string, std::string>> sent;  // event time text of the alarm, extra
  std::vector<std::string> asked;

  explicit Harness(int count, int window) { cache.SetAlarms({{17, "Failed logons", count, window}}); }

  int Evaluate() {
    ThresholdHooks hooks;
    // Each call records which computer was asked. An empty targetClock means that computer's clock
    // could not be read.
    hooks.remoteTime = [&](const std::string& computer) {
      asked.push_back(computer);
      return targetClock;
    };
    hooks.localNow = [&] { return localClock; };
    // Each dispatch stores the alarm's NotificationName and the extra text: kThresholdRunText for
    // a completed run, or kThresholdDeletedText for an alarm no longer in the cache.
    hooks.dispatch = [&](const AlarmRecord& a, std::string_view extra) {
      sent.emplace_back(a.NotificationName, std::string(extra));
    };
    hooks.afterEntry = [] { return true; };
    // Returns how many texts this evaluation dispatched.
    return queue.Process(cache, hooks, current);
  }
};

LocalTime At(int hour, int minute, int second) { return MakeLocalTime(2008, 3, 5, hour, minute, second); }

}  // namespace

TEST(ThresholdAlarmsTest, RunsWithinTheWindowAreSentAndUsedEntriesGo) {
  const struct {
    const char* name;
    int count, window;
    std::vector<std::string> texts;
    LocalTime target;
    int dispatches;
    std::size_t left;
  } cases[] = {
      {"three within a minute", 3, 60, {Text(10, 0, 0), Text(10, 0, 30), Text(10, 0, 59)}, At(10, 1, 0), 1, 0},
      {"three over a minute", 3, 60, {Text(10, 0, 0), Text(10, 0, 30), Text(10, 1, 1)}, At(10, 1, 10), 0, 2},
      {"six in pairs", 2, 60,
       {Text(10, 0, 0), Text(10, 0, 5), Text(10, 0, 10), Text(10, 0, 15), Text(10, 0, 20), Text(10, 0, 25)},
       At(10, 0, 30), 3, 0},
      {"second window", 2, 60, {Text(10, 0, 0), Text(10, 5, 0), Text(10, 5, 30)}, At(10, 5, 40), 1, 0},
      {"arrival order does not matter", 3, 60, {Text(10, 0, 59), Text(10, 0, 0), Text(10, 0, 30)}, At(10, 1, 0), 1, 0},
      {"a count of one sends each entry", 1, 60, {Text(10, 0, 0)}, At(10, 0, 5), 1, 0},
  };
  // In "three over a minute", 10:00:00 to 10:01:01 spans 61 s, so there is no run. At 10:01:10 the
  // first entry is 70 s old and goes, leaving 2. In "second window", 10:00:00 is 340 s old and
  // goes, while the two later entries form a run.
  for (const auto& c : cases) {
    Harness h(c.count, c.window);
    // Add returns false when it accepts the text.
    for (const auto& t : c.texts) ASSERT_FALSE(h.queue.Add(t));
    h.targetClock = c.target;
    EXPECT_EQ(h.Evaluate(), c.dispatches) << c.name;
    EXPECT_EQ(h.queue.size(), c.left) << c.name;
    for (const auto& [notification, extra] : h.sent) EXPECT_EQ(extra, kThresholdRunText) << c.name;
  }
}

TEST(ThresholdAlarmsTest, ASingleEntryAgesOutByTheTargetsClockInEitherDirection) {
  const struct {
    LocalTime target;
    std::size_t left;
  } cases[] = {{At(10, 0, 30), 1}, {At(10, 1, 1), 0}, {At(9, 58, 59), 0}, {At(9, 59, 0), 1}};
  for (const auto& c : cases) {
    Harness h(3, 60);
    ASSERT_FALSE(h.queue.Add(Text(10, 0, 0)));
    h.targetClock = c.target;
    EXPECT_EQ(h.Evaluate(), 0);
    EXPECT_EQ(h.queue.size(), c.left);
    // The target clock is asked for the computer field SRV1, prefixed with two backslashes.
    EXPECT_EQ(h.asked, std::vector<std::string>{"\\\\SRV1"});
  }
}

TEST(ThresholdAlarmsTest, AnUnreadableClockAgesTheGroupByTheLocalClock) {
  Harness h(3, 60);
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 0)));
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 10)));
  h.targetClock = std::nullopt;
  h.localClock = At(10, 0, 40);
  // At 10:00:40 local time, both entries are within 60 s and stay.
  EXPECT_EQ(h.Evaluate(), 0);
  EXPECT_EQ(h.queue.size(), 2u);
  h.localClock = At(10, 1, 5);  // older than a minute by this computer's clock: the first goes
  EXPECT_EQ(h.Evaluate(), 0);
  EXPECT_EQ(h.queue.size(), 1u);
  // At 10:02:00, the second entry, from 10:00:10, is 110 s old and goes too.
  h.localClock = At(10, 2, 0);
  EXPECT_EQ(h.Evaluate(), 0);
  EXPECT_TRUE(h.queue.empty());
}

TEST(ThresholdAlarmsTest, GroupsAreCountedApartAndDeletedAlarmsAreSentAtOnce) {
  Harness h(2, 60);
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 0, "Admins")));
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 1, "Ops")));
  // Alarm 99 is not in the cache, so its text is dispatched at once with kThresholdDeletedText.
  // Admins and Ops each hold one entry and are counted separately.
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 2, "Ops", 99)));
  h.targetClock = At(10, 0, 10);
  EXPECT_EQ(h.Evaluate(), 1);  // the deleted alarm 99; the two groups of one each wait
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0].second, kThresholdDeletedText);
  EXPECT_EQ(h.queue.size(), 2u);
  // A second Ops entry, 4 s after the first, completes Ops' run of two, while Admins' single entry
  // stays.
  ASSERT_FALSE(h.queue.Add(Text(10, 0, 5, "Ops")));
  EXPECT_EQ(h.Evaluate(), 1);
  EXPECT_EQ(h.sent.back().first, "Ops");
  EXPECT_EQ(h.queue.size(), 1u);
}

TEST(ThresholdAlarmsTest, EveryGroupThatHoldsARunIsSentInTheSameEvaluation) {
  Harness h(2, 60);
  for (const char* notification : {"Admins", "Ops", "Audit"}) {
    ASSERT_FALSE(h.queue.Add(Text(10, 0, 0, notification)));
    ASSERT_FALSE(h.queue.Add(Text(10, 0, 20, notification)));
  }
  h.targetClock = At(10, 0, 30);
  // Each of the three groups holds two entries 20 s apart, so one evaluation sends all three, in
  // the order the groups were filled.
  EXPECT_EQ(h.Evaluate(), 3);
  std::vector<std::string> sent;
  for (const auto& [notification, extra] : h.sent) sent.push_back(notification);
  EXPECT_EQ(sent, (std::vector<std::string>{"Admins", "Ops", "Audit"}));
  EXPECT_TRUE(h.queue.empty());
}

TEST(ThresholdAlarmsTest, TextsDatedAheadOfTheClockAgeOutByTheirArrival) {
  Harness h(3, 60);
  // The logging computer's clock runs five minutes behind the event times.
  const LocalTime arrived = At(10, 0, 0);
  // The second argument records the arrival time. Event times five minutes ahead of the target's
  // clock are kept at 10:00:00 target time, even though 300 s exceeds the window.
  ASSERT_FALSE(h.queue.Add(Text(10, 5, 0), arrived));
  ASSERT_FALSE(h.queue.Add(Text(10, 5, 10), arrived));
  h.targetClock = At(10, 0, 0);
  h.localClock = At(10, 0, 30);
  EXPECT_EQ(h.Evaluate(), 0);
  EXPECT_EQ(h.queue.size(), 2u);
  // At 10:01:05 both entries are 65 s past their 10:00:00 arrival and go, although their event
  // times are still ahead.
  h.targetClock = At(10, 1, 5);
  h.localClock = At(10, 1, 5);
  EXPECT_EQ(h.Evaluate(), 0);
  EXPECT_TRUE(h.queue.empty());
}

TEST(ThresholdAlarmsTest, UnreadableTextsAreRefusedAndNulsRemoved) {
  ThresholdQueue queue;
  // Add returns true for a text it refuses, here an unknown prefix and an empty string.
  EXPECT_TRUE(queue.Add("X_garbage"));
  EXPECT_TRUE(queue.Add(""));
  // Surrounding spaces and the NUL are removed before parsing, so the text is accepted and its
  // last field becomes the description.
  EXPECT_FALSE(queue.Add(std::string("  ") + Text(10, 0, 0) + std::string(1, '\0') + "  "));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.at(0).Description, "Description");
}

TEST(ThresholdAlarmsTest, RemoteTimeOfDayReadsTheTargetClockInItsZone) {
  testing_support::TempSite site("HERE");
  std::filesystem::path otherFolder = site.AddComputer("OTHER");
  // OTHER's ClockOffset of 3600 makes its time UTC plus one hour, while HERE's time matches
  // LocalNow within two seconds.
  std::ofstream(otherFolder / "host.ini") << "[Host]\nAddress=127.0.0.1\nClockOffset=3600\n";
  auto local = RemoteTimeOfDay("HERE");
  ASSERT_TRUE(local.has_value());
  EXPECT_LE(std::chrono::abs(*local - LocalNow()), std::chrono::seconds{2});
  auto other = RemoteTimeOfDay("OTHER");
  ASSERT_TRUE(other.has_value());
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  LocalTime utcNow = MakeLocalTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  EXPECT_LE(std::chrono::abs(*other - (utcNow + std::chrono::hours{1})), std::chrono::seconds{2});
  // A computer that is not on the site gives no time.
  auto unreachable = RemoteTimeOfDay("\\\\NOSUCHHOST");
  EXPECT_FALSE(unreachable.has_value());
}
