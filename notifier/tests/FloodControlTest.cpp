/*
 * Tests FloodControl, which counts alarms per computer and notification over a time window and,
 * once a limit is reached, holds back the methods in its mask until the flood mode expires. Each
 * step follows the same order: Prepare an alarm at a time, query ChannelAllowed and
 * FloodNoteApplies, then RecordFloodState with the same alarm and time so that the alarm counts
 * toward later steps. The options hold on/off, limit, window seconds, expiry seconds and the
 * method mask, as the traced numbers in the tests show.
 */
#include "notifier/FloodControl.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vardel;
using std::chrono::seconds;

namespace {

AlarmRecord Alarm(std::string computer = "SRV1", std::string notification = "Admins") {
  AlarmRecord a;
  a.AlarmID = 17;
  a.Computer = std::move(computer);
  a.NotificationName = std::move(notification);
  a.LogType = 3;
  return a;
}

struct Step {
  int at;               // seconds after the start
  const char* computer;
  const char* notification;
  bool emailAllowed;    // e-mail (masked) goes out
  bool note;            // this one starts flood mode
};

}  // namespace

TEST(FloodControlTest, LimitWindowAndExpiryDecideWhichMethodsAreHeldBack) {
  // Limit 5 in 60 s with a 300 s expiry, holding back e-mail alone; every other method must stay
  // allowed throughout.
  FloodControl flood({true, 5, 60, 300, kMethodEmail});
  const LocalTime t0 = MakeLocalTime(2008, 3, 5, 10, 0, 0);
  // The alarm at 40 is the fifth in 40 s, so it starts flood mode yet still goes out; flood mode
  // started at 40 still holds at 339 and is over at 342, after 300 s. At 343 the count is only
  // two, so mail goes out.
  const Step steps[] = {
      {0, "SRV1", "Admins", true, false},   {10, "SRV1", "Admins", true, false},
      {20, "SRV1", "Admins", true, false},  {30, "SRV1", "Admins", true, false},
      {40, "SRV1", "Admins", true, true},   // the fifth within a minute starts flood mode
      {50, "SRV1", "Admins", false, false}, {60, "srv1", "Admins", false, false},  // names without case
      {70, "SRV2", "Admins", true, false},  // another computer counts apart
      {80, "SRV1", "Ops", true, false},     // another notification counts apart
      {339, "SRV1", "Admins", false, false},
      {342, "SRV1", "Admins", true, false},  // flood mode over: a new count of one
      {343, "SRV1", "Admins", true, false},
  };
  for (const Step& s : steps) {
    AlarmRecord a = Alarm(s.computer, s.notification);
    LocalTime now = t0 + seconds{s.at};
    flood.Prepare(a, now);
    EXPECT_EQ(flood.ChannelAllowed(kMethodEmail), s.emailAllowed) << s.at;
    for (auto bit : {kMethodPager, kMethodPopup, kMethodDatabase, kMethodSyslog}) EXPECT_TRUE(flood.ChannelAllowed(bit));
    EXPECT_EQ(flood.FloodNoteApplies(), s.note) << s.at;
    flood.RecordFloodState(a, now);
  }
}

TEST(FloodControlTest, NotificationsOlderThanTheWindowNoLongerCount) {
  // Limit 3 in 60 s: at 100 the alarms at 0 and 30 are more than 60 s old, so the count starts
  // again at one, and 110 and 120 make the third.
  FloodControl flood({true, 3, 60, 300, kMethodEmail | kMethodSyslog});
  const LocalTime t0 = MakeLocalTime(2008, 3, 5, 10, 0, 0);
  const struct {
    int at;
    bool note;
  } steps[] = {{0, false}, {30, false}, {100, false}, {110, false}, {120, true}};
  for (const auto& s : steps) {
    AlarmRecord a = Alarm();
    flood.Prepare(a, t0 + seconds{s.at});
    EXPECT_EQ(flood.FloodNoteApplies(), s.note) << s.at;
    flood.RecordFloodState(a, t0 + seconds{s.at});
  }
  AlarmRecord a = Alarm();
  // Flood mode holds e-mail and syslog, both in the mask, while popup, outside it, passes.
  flood.Prepare(a, t0 + seconds{130});
  EXPECT_FALSE(flood.ChannelAllowed(kMethodSyslog));
  EXPECT_FALSE(flood.ChannelAllowed(kMethodEmail));
  EXPECT_TRUE(flood.ChannelAllowed(kMethodPopup));
  // Threshold dispatches pass the gate.
  flood.ClearDispatchFlags();
  EXPECT_TRUE(flood.ChannelAllowed(kMethodSyslog));
  EXPECT_FALSE(flood.FloodNoteApplies());
}

// The same run of alarms, well past the limit, with flood control on and off: on holds
// back every masked method once flood mode starts, off lets every one through and never
// notes a flood.
TEST(FloodControlTest, OffLetsThroughWhatOnHoldsBack) {
  const LocalTime t0 = MakeLocalTime(2008, 3, 5, 10, 0, 0);
  for (bool on : {true, false}) {
    // Limit 2 with every method masked: the second alarm starts flood mode and still goes out, so
    // alarms three to six are held on five methods each, giving 4 × 5 = 20 holds and one note;
    // when off there are none.
    FloodControl flood({on, 2, 60, 300, kMethodEmail | kMethodPager | kMethodPopup | kMethodDatabase | kMethodSyslog});
    int held = 0, noted = 0;
    for (int i = 0; i < 6; ++i) {
      AlarmRecord a = Alarm();
      flood.Prepare(a, t0 + seconds{i});
      for (auto bit : {kMethodEmail, kMethodPager, kMethodPopup, kMethodDatabase, kMethodSyslog})
        held += flood.ChannelAllowed(bit) ? 0 : 1;
      noted += flood.FloodNoteApplies() ? 1 : 0;
      flood.RecordFloodState(a, t0 + seconds{i});
    }
    EXPECT_EQ(held, on ? 4 * 5 : 0) << on;
    EXPECT_EQ(noted, on ? 1 : 0) << on;
  }
}

TEST(FloodControlTest, NamesDifferingInBlanksOrCaseShareAnIndex) {
  // Indices are handed out from 0 in order of first sight, and names equal once blanks and case
  // are ignored share one.
  FloodControl flood({true, 5, 60, 300, 1});
  EXPECT_EQ(flood.NotificationIndex("Night Admins"), 0);
  EXPECT_EQ(flood.NotificationIndex("Ops"), 1);
  EXPECT_EQ(flood.NotificationIndex("nightadmins"), 0);
  EXPECT_EQ(flood.NotificationIndex(" NIGHT  ADMINS "), 0);
  EXPECT_EQ(flood.NotificationNames(), 2u);
}

TEST(FloodControlTest, AFullHistoryIsCompactedAndGrowsWithoutLosingEntries) {
  // Limit 1000 in an hour, so 199 different computers at one time never start flood mode and only
  // fill the history.
  FloodControl flood({true, 1000, 3600, 300, 1});
  const LocalTime t0 = MakeLocalTime(2008, 3, 5, 10, 0, 0);
  for (int i = 0; i < 199; ++i) {
    AlarmRecord a = Alarm("SRV" + std::to_string(i));
    flood.Prepare(a, t0);
    flood.RecordFloodState(a, t0);
  }
  EXPECT_EQ(flood.history().entries.size(), 199u);
  EXPECT_EQ(flood.history().lastIndex, 400u);
  // A further alarm, from a computer already seen, adds a two-hundredth entry to the history
  // without losing any of the earlier 199.
  AlarmRecord again = Alarm("SRV0");
  flood.Prepare(again, t0);
  flood.RecordFloodState(again, t0);
  EXPECT_EQ(flood.history().entries.size(), 200u);
}
