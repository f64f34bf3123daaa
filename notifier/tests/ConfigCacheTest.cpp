/*
 * Checks ConfigCache lookups: the ping alarm that exists without its own row, keyed lists that
 * ignore blanks and case, template bodies that are shortened when stored but reach the texts
 * whole, and CutToCharacters on multi-byte text.
 */
#include "notifier/ConfigCache.h"

#include <gtest/gtest.h>

using namespace vardel;

TEST(ConfigCacheTest, ThePingAlarmFollowsTheTableRows) {
  ConfigCache cache;
  cache.SetAlarms({{17, "Failed logons", 0, 0}});
  // The only row set has ID 17, yet kPingAlarmID still resolves. An ID with no row, such as 99,
  // gives nullptr.
  ASSERT_NE(cache.Alarm(kPingAlarmID), nullptr);
  EXPECT_EQ(cache.Alarm(kPingAlarmID)->Name, "Ping/ICMP Echo Status Change");
  EXPECT_EQ(cache.Alarm(99), nullptr);
  // A row with ID 30000 replaces the ping alarm's name, so that ID is the one kPingAlarmID names.
  cache.SetAlarms({{30000, "Own row", 2, 60}});
  EXPECT_EQ(cache.Alarm(kPingAlarmID)->Name, "Own row");
}

TEST(ConfigCacheTest, KeyedListsIgnoreBlanksAndCaseAndKeepTheFirstRow) {
  ConfigCache cache;
  CachedNotification a, b, c;
  a.Name = "Night Admins";
  b.Name = "nightadmins";
  c.Name = "No Database";
  cache.SetNotifications({{a, "first.mdb"}, {b, "second.mdb"}, {c, std::nullopt}});
  // With blanks and case ignored, both spellings meet the same key, and the first row inserted
  // keeps it: both give first.mdb.
  EXPECT_EQ(cache.ConnectionString("NIGHT ADMINS"), "first.mdb");
  EXPECT_EQ(cache.ConnectionString("nightadmins"), "first.mdb");
  EXPECT_EQ(cache.ConnectionString("No Database"), std::nullopt);
  ASSERT_NE(cache.Notification("nightadmins"), nullptr);
  EXPECT_EQ(cache.Notification("Nobody"), nullptr);
}

TEST(ConfigCacheTest, TemplateBodiesReachTheTextsWhole) {
  ConfigCache cache;
  const std::string body(1000, 'b');
  cache.SetTemplates({{"Short Form", "Alarm %0", body}});
  cache.SetBindings({{"Admins", "Short Form"}});
  // The stored body is cut to 250, yet LookupCustomNotification returns all 1000 characters.
  EXPECT_EQ(cache.Template("Short Form")->MessageBody.size(), 250u);
  std::string subject, whole;
  cache.LookupCustomNotification("Admins", subject, whole);
  EXPECT_EQ(subject, "Alarm %0");
  EXPECT_EQ(whole, body);
  // An unbound notification empties both outputs instead of leaving the earlier values in place.
  cache.LookupCustomNotification("Ops", subject, whole);
  EXPECT_TRUE(subject.empty());
  EXPECT_TRUE(whole.empty());
}

TEST(ConfigCacheTest, TextsAreCutToWholeCharacters) {
  const std::string e = "\xC3\xA9";             // one unit, two bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // two units, four bytes
  std::string twoHundredE;
  for (int i = 0; i < 200; ++i) twoHundredE += e;
  // Width counts units, not bytes, so 200 two-byte units fit within 255. The four-byte unit counts
  // as two: width 2 after "a" cannot hold it and keeps only "a", while width 3 keeps it.
  const struct {
    std::string text;
    std::size_t width;
    std::string kept;
  } cases[] = {
      {twoHundredE, 255, twoHundredE},
      {std::string(300, 'a'), 255, std::string(255, 'a')},
      {"ab" + e + "c", 3, "ab" + e},
      {"a" + clef + "b", 2, "a"},
      {"a" + clef + "b", 3, "a" + clef},
      {"abc", 0, ""},
  };
  // On failure, the message shows the input's byte size next to the width.
  for (const auto& c : cases) EXPECT_EQ(CutToCharacters(c.text, c.width), c.kept) << c.text.size() << "/" << c.width;
}
