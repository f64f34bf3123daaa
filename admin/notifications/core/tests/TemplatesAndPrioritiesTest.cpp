// Priority codes as facility x level, template placeholders and previews, and template
// saves with the notifications bound to them.
#include <gtest/gtest.h>

#include "admin/notifications/core/CustomTemplates.h"
#include "admin/notifications/core/PriorityCodes.h"
#include "admin/notifications/core/tests/CoreSite.h"

using namespace vardel;
using notifications_test::CoreSite;

// The code is facility times 8 plus level, for 24 facilities and 8 levels, so 0 to 191.
// PriorityPositions turns each code's text back into the same pair.
TEST(PriorityCodesTest, EveryFacilityAndLevelGivesItsCodeAndBack) {
  for (int facility = 0; facility < 24; ++facility)
    for (int level = 0; level < 8; ++level) {
      const int code = PriorityCode(facility, level);
      EXPECT_EQ(code, facility * 8 + level);
      EXPECT_EQ(PriorityPositions(std::to_string(code)), std::make_pair(facility, level)) << code;
    }
  EXPECT_EQ(kSyslogFacilities[20], "Local4");
  EXPECT_EQ(kSyslogLevels[5], "Notice");
}

// Text that is empty, negative, non-numeric, in hex or above 191 falls back to (0, 0). Surrounding
// blanks are allowed: "  165  " gives 165, which is 20 * 8 + 5.
TEST(PriorityCodesTest, TextsTheBuilderOpensOn) {
  struct Case {
    const char* text;
    std::pair<int, int> positions;
  };
  // Traced cases: "1e1" reads as 10, giving (1, 2). "7.5" gives code 8, that is (1, 0). "6.5"
  // gives code 6, that is (0, 6). "191.4" still falls back to (0, 0).
  for (const Case& c : std::vector<Case>{{"", {0, 0}},
                                         {"abc", {0, 0}},
                                         {"192", {0, 0}},
                                         {"-1", {0, 0}},
                                         {"13", {1, 5}},
                                         {"191", {23, 7}},
                                         {"191.4", {0, 0}},
                                         {"7.5", {1, 0}},
                                         {"6.5", {0, 6}},
                                         {"  165  ", {20, 5}},
                                         {"1e1", {1, 2}},
                                         {"0x10", {0, 0}},
                                         {"nan", {0, 0}}})
    EXPECT_EQ(PriorityPositions(c.text), c.positions) << c.text;
}

// Each of %0 to %9 becomes its bracketed label, and only one digit is read. Because of this, "%10"
// becomes the %1 label followed by "0". A percent sign without a digit stays as it is.
TEST(CustomTemplatesTest, PreviewsReplaceEveryPlaceholder) {
  EXPECT_EQ(BracketPlaceholders("Alarm %0 on %8"), "Alarm [Alarm Name] on [Computer]");
  EXPECT_EQ(BracketPlaceholders("%10"), "[Log Type]0");
  std::string all;
  for (int i = 0; i <= 9; ++i) all += "%" + std::to_string(i);
  EXPECT_EQ(BracketPlaceholders(all),
            "[Alarm Name][Log Type][Event Type][Date/Time][Source][Category][Event ID][User][Computer][Description]");
  EXPECT_EQ(BracketPlaceholders("100% sure %x"), "100% sure %x");
  // Each placeholder entry starts with its own "%n", in index order.
  for (int i = 0; i <= 9; ++i)
    EXPECT_EQ(kPlaceholderEntries[static_cast<std::size_t>(i)].substr(0, 2), "%" + std::to_string(i));
}

// The placeholder "%n" is inserted at the caret, and the returned caret sits just after it. For
// example, 0 becomes 2, and then 2 becomes 4 after a second insert. A caret past the end appends
// the placeholder.
TEST(CustomTemplatesTest, InsertPutsThePlaceholderAtTheCaret) {
  Insertion first = InsertPlaceholder("", 0, 0);
  EXPECT_EQ(first.text, "%0");
  Insertion second = InsertPlaceholder(first.text, first.caret, 8);
  EXPECT_EQ(second.text, "%0%8");
  EXPECT_EQ(second.caret, 4);
  EXPECT_EQ(InsertPlaceholder("Alarm on", 5, 0).text, "Alarm%0 on");
  EXPECT_EQ(InsertPlaceholder("ab", 99, 9).text, "ab%9");
}

// The checks run in a fixed order: name present, forbidden characters, subject, body. A name of
// only blanks passes.
TEST(CustomTemplatesTest, ChecksComeInTheirOrder) {
  EXPECT_EQ(TemplateProblem({"", "", ""}), "You must enter a valid name for this notification!");
  EXPECT_EQ(TemplateProblem({"a-b", "", ""}),
            "You cannot use the following characters in the custom notification name: ' \" -");
  EXPECT_EQ(TemplateProblem({"ok", "", ""}), "You must enter a valid subject line for this notification!");
  EXPECT_EQ(TemplateProblem({"ok", "s", ""}), "You must enter a valid message body for this notification!");
  EXPECT_EQ(TemplateProblem({" ", "s", "b"}), "");
}

// Renaming a template moves its notification bindings to the new name.
TEST(CustomTemplatesTest, RenameKeepsTheBoundNotificationsAndDeleteStamps) {
  CoreSite site;
  NotificationFields ops;
  ops.name = "Ops";
  ops.recipient = "ops@corp.example";
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", ops, "Short Alert").ok);
  EXPECT_TRUE(TemplateInUse(site.connection, "Short Alert"));
  RowChange renamed =
      SaveTemplate(site.connection, site.registry, "Short Alert", {"Brief Alert", "%0 on %8", "O'Brien %9"});
  ASSERT_TRUE(renamed.ok) << renamed.message;
  EXPECT_EQ(BoundTemplate(site.connection, "Ops"), "Brief Alert");
  EXPECT_FALSE(TemplateInUse(site.connection, "Short Alert"));
  auto templates = ListTemplates(site.connection);
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0].name, "Brief Alert");
  EXPECT_EQ(templates[0].body, "O'Brien %9");

  // A duplicate new template and a refused rename use different prefixes. The first has two
  // blanks, the second a blank and a line break. A rename onto the existing Standard Alert leaves
  // the binding unchanged.
  RowChange duplicate = SaveTemplate(site.connection, site.registry, "", {"Brief Alert", "s", "b"});
  EXPECT_FALSE(duplicate.ok);
  EXPECT_EQ(duplicate.message.rfind("The following error has occured:  ", 0), 0u);
  RowChange badUpdate = SaveTemplate(site.connection, site.registry, "Brief Alert", {"Standard Alert", "s", "b"});
  EXPECT_FALSE(badUpdate.ok);
  EXPECT_EQ(badUpdate.message.rfind("The following error has occured: \n", 0), 0u);
  EXPECT_EQ(BoundTemplate(site.connection, "Ops"), "Brief Alert");

  // Cleared first so that the check afterwards shows the template delete stamps it.
  site.SetText("LastDBUpdate", "");
  ASSERT_TRUE(DeleteTemplate(site.connection, site.registry, "Standard Alert").ok);
  EXPECT_EQ(ListTemplates(site.connection).size(), 1u);
  EXPECT_FALSE(site.Setting("LastDBUpdate").empty());
}
