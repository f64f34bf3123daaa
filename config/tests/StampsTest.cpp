/*
 * Checks the two stamp text forms, month_day_year_hour_minute_second for statistics and
 * year-month-day-hour-minute-second for changes, both written without zero padding. Each form must
 * round-trip through its formatter and parser. ParseStamp accepts padded fields and ignores
 * trailing text. It carries hours, seconds and months that are out of range into the next day or
 * year, but refuses empty, short or non-numeric fields and a five-digit year. Change stamps
 * compare as times, with FirstLoadStamp earlier than the others.
 */
#include "config/Stamps.h"

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "tests/support/TempSite.h"

using namespace vardel;

TEST(StampsTest, BothFormsUnpadded) {
  struct Case {
    LocalTime when;
    const char* statistics;
    const char* change;
  } cases[] = {
      {MakeLocalTime(2008, 3, 7, 9, 5, 0), "3_7_2008_9_5_0", "2008-3-7-9-5-0"},
      {MakeLocalTime(2008, 8, 24, 21, 5, 9), "8_24_2008_21_5_9", "2008-8-24-21-5-9"},
      {MakeLocalTime(1999, 12, 31, 23, 59, 59), "12_31_1999_23_59_59", "1999-12-31-23-59-59"},
      {MakeLocalTime(2024, 2, 29, 0, 0, 0), "2_29_2024_0_0_0", "2024-2-29-0-0-0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStamp(c.when), c.statistics);
    EXPECT_EQ(FormatConfigStamp(c.when), c.change);
    EXPECT_EQ(ParseStamp(c.statistics), c.when) << c.statistics;
    EXPECT_EQ(ParseConfigStamp(c.change), c.when) << c.change;
  }
}

TEST(StampsTest, ParseAddsTimesAndRefusesBadText) {
  struct Case {
    const char* text;
    std::optional<LocalTime> when;
  } cases[] = {
      {"", std::nullopt},
      {"3_7_2008_9_5", std::nullopt},
      {"3_7_2008_9_x_0", std::nullopt},
      {"3_7_2008_9__0", std::nullopt},
      {"3_7_99999_9_5_0", std::nullopt},
      {"03_07_2008_09_05_00", MakeLocalTime(2008, 3, 7, 9, 5, 0)},
      {"3_7_2008_25_0_0", MakeLocalTime(2008, 3, 8, 1, 0, 0)},
      {"12_31_2008_23_59_60", MakeLocalTime(2009, 1, 1, 0, 0, 0)},
      {"13_1_2008_0_0_0", MakeLocalTime(2009, 1, 1)},
      {"3_7_2008_9_5_0_extra", MakeLocalTime(2008, 3, 7, 9, 5, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStamp(c.text), c.when) << c.text;
  EXPECT_FALSE(ParseConfigStamp("").has_value());
  EXPECT_FALSE(ParseConfigStamp("2008-3-7").has_value());
}

TEST(StampsTest, ChangeStampsCompareAsTimes) {
  auto first = ParseConfigStamp("2008-3-7-9-5-0");
  auto later = ParseConfigStamp("2008-3-7-10-0-0");
  ASSERT_TRUE(first && later);
  EXPECT_LT(*first, *later);
  EXPECT_LT(FirstLoadStamp(), *first);
  EXPECT_EQ(FormatConfigStamp(FirstLoadStamp()), "1985-1-1-0-0-0");
}

TEST(StampsTest, StampConfigChangeWritesLastDBUpdate) {
  testing_support::TempSite site("HOMEPC");
  Reghack reg;
  // This first call runs on a site that has no settings key, so the value read afterwards must
  // stay empty.
  StampConfigChange(reg);
  EXPECT_EQ(reg.GetKeyValue(kSettingsKey, "LastDBUpdate"), "") << "never creates the settings key";
  ASSERT_EQ(reg.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  // The stored stamp is read between two readings of the clock, so the bounds hold whenever the
  // write happens between them.
  LocalTime before = LocalNow();
  StampConfigChange(reg);
  auto stamp = ParseConfigStamp(Reghack::DeNullString(reg.GetKeyValue(kSettingsKey, "LastDBUpdate")));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GE(*stamp, before);
  EXPECT_LE(*stamp, LocalNow());
}
