// The file of basic event choices and the rule by which a choice ticks and clears alarm
// rows; the shipped file fits the shipped catalogue.
#include <gtest/gtest.h>

#include <fstream>

#include "admin/rapid/core/BasicChoices.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// A line splits at "|" into text, event IDs and type: a blank line is passed over, missing fields
// read empty, a fourth field and any after it are dropped, and a last line without CR LF still
// counts; a missing file gives no choices.
TEST(BasicChoicesTest, ReadsOneChoicePerNonEmptyLineWithMissingFieldsEmpty) {
  testing_support::TempSite site;
  const auto path = site.root() / "rapidconfigbasic.dat";
  std::ofstream(path, std::ios::binary) << "A|100,200|4\r\n\r\nNo fields\r\nTwo|5\r\nExtra|1|2|ignored\r\nLast|7|16";
  EXPECT_EQ(
      LoadBasicChoices(path),
      (std::vector<BasicChoice>{
          {"A", "100,200", "4"}, {"No fields", "", ""}, {"Two", "5", ""}, {"Extra", "1", "2"}, {"Last", "7", "16"}}));
  EXPECT_TRUE(LoadBasicChoices(site.root() / "missing.dat").empty());
}

// The expected answers of the Security rule when ticking and when clearing, and of the other logs'
// rule.
struct RuleCase {
  const char* what;
  BasicChoice choice;
  AlarmRowView row;
  bool securityTick, securityClear, other;
};

// An alarm row under operating system os; the first value true sets it apart from category rows.
AlarmRowView Alarm(const char* os, const char* name, const char* id, const char* mask) {
  return {true, std::string("ALARMCAT\\") + os + "\\Cat_" + os + "\\" + name, name, id, mask};
}

// The Security rule needs every bit of the type in the mask (12 holds 4; type 0 fits any mask),
// the other rule the exact mask; IDs match as comma-separated texts, and -1 matches -1 rows, which
// the other rule narrows by name for warnings and errors; operating system 1 rows are cleared but
// never ticked.
const RuleCase kRules[] = {
    {"ID and error bit in a wider mask", {"A", "100,200", "4"}, Alarm("2", "X", "200", "12"), true, true, false},
    {"exact mask", {"A", "100,200", "4"}, Alarm("3", "X", "100", "4"), true, true, true},
    {"NT 4.0 alarms are cleared, never ticked", {"A", "100,200", "4"}, Alarm("1", "X", "100", "4"), false, true, true},
    {"type bit missing", {"A", "100", "4"}, Alarm("2", "X", "100", "2"), false, false, false},
    {"other ID", {"A", "100", "4"}, Alarm("2", "X", "101", "4"), false, false, false},
    {"a blank in the IDs matches nothing", {"A", "100, 200", "4"}, Alarm("2", "X", "200", "4"), false, false, false},
    {"category rows are never touched",
     {"A", "100", "4"},
     {false, "ALARMCAT\\2\\Cat_2", "2000 :: Cat", "100", "4"},
     false,
     false,
     false},
    {"any-ID warnings take All Warnings", {"W", "-1", "2"}, Alarm("2", "All Warnings", "-1", "2"), true, true, true},
    {"any-ID warnings leave other -1 rows",
     {"W", "-1", "2"},
     Alarm("2", "All DNS Warnings", "-1", "2"),
     true,
     true,
     false},
    {"any-ID errors take All Errors", {"E", "-1", "4"}, Alarm("3", "All Errors", "-1", "4"), true, true, true},
    {"any-ID errors leave All DNS Server Errors",
     {"E", "-1", "4"},
     Alarm("3", "All DNS Server Errors", "-1", "4"),
     true,
     true,
     false},
    {"any-ID failure audits take every -1 row", {"F", "-1", "8"}, Alarm("3", "Anything", "-1", "8"), true, true, true},
    {"a type that is no number is 0", {"N", "7", "x"}, Alarm("2", "X", "7", "4"), true, true, false},
};

TEST(BasicChoicesTest, TheTickRuleOfBothLists) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SecurityRuleSelects(c.choice, c.row, true), c.securityTick);
    EXPECT_EQ(SecurityRuleSelects(c.choice, c.row, false), c.securityClear);
    EXPECT_EQ(OtherRuleSelects(c.choice, c.row), c.other);
  }
}

// Guards the shipped file against the traps above: a blank in the IDs matches nothing, and a type
// that reads as 0 brings no bit of its own.
TEST(BasicChoicesTest, TheShippedChoicesAreReadable) {
  const auto choices = LoadBasicChoices(std::filesystem::path(VARDEL_BINARY_DIR) / "bin" / "rapidconfigbasic.dat");
  ASSERT_GE(choices.size(), 10u);
  for (const BasicChoice& c : choices) {
    EXPECT_FALSE(c.text.empty());
    EXPECT_EQ(c.eventIds.find(' '), std::string::npos) << c.text;
    EXPECT_NE(std::atoi(c.typeOfEvent.c_str()), 0) << c.text;
  }
}

}  // namespace
}  // namespace vardel
