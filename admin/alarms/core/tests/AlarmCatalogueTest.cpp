// The catalogue's checks as tables, and the alarm and category edits on a real database:
// each lands whole or not at all and writes the change stamp.
#include "admin/alarms/core/AlarmCatalogue.h"

#include <gtest/gtest.h>

#include <array>

#include "admin/alarms/core/tests/CatalogueSite.h"

namespace vardel {
namespace {

using catalogue_testing::CatalogueSite;
using platform::ado::Value;

// The refusal texts are compared verbatim, so each constant must match the catalogue's wording
// character for character, double spaces included.
constexpr char kNeedBoth[] = "If you specfify a threshold timeout, you must also specify a threshold limit and vice versa.";
constexpr char kNumbers[] = "Your threshold limit and threshold timeouts must be numbers.";
constexpr char kWhole[] = "Your threshold limit and threshold timeouts must be whole numbers.";
constexpr char kGreater[] =
    "Your threshold limit and timeout must be greater than 1.  If you want to detect all of these types of events, "
    "regardless of frequency, leave both threshold fields blank.";

// Each row pairs a limit text and a timeout text with the refusal they must draw. For example, "5"
// with "" has only one side given, so it draws kNeedBoth. "1" with "60" parses, but 1 is not above
// 1, so it draws kGreater. "-3" also draws kGreater, which shows that a sign still counts as a
// number. "nan", "inf", "0x10", "1e3" and an 11-digit value draw kWhole, not kNumbers. A leading
// "+" is accepted.
TEST(AlarmChecksTest, Thresholds) {
  struct Case {
    const char* limit;
    const char* timeout;
    // nullptr marks a pair that must be accepted; otherwise the field holds the exact refusal
    // text.
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"", "", nullptr},      {"2", "2", nullptr},  {"10", "3600", nullptr}, {"5", "", kNeedBoth},
      {"", "60", kNeedBoth},  {"1", "60", kGreater}, {"5", "1", kGreater},    {"-3", "60", kGreater},
      {" ", "60", kNumbers},  {"two", "60", kNumbers}, {"5", "6 ", kNumbers}, {"2.5", "2", kWhole},
      {"1e3", "60", kWhole},  {"5", "0x10", kWhole},   {"nan", "60", kWhole},  {"5", "inf", kWhole},
      {"99999999999", "60", kWhole}, {"+5", "60", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal = CheckThresholds(c.limit, c.timeout);
    // value_or gives a readable "(accepted)" in the failure output instead of throwing when a
    // refused pair was wrongly accepted. In the else branch, gtest builds the streamed message
    // only when the expectation fails, so *refusal is only read when a value is present.
    if (c.refusal)
      EXPECT_EQ(refusal.value_or("(accepted)"), c.refusal) << c.limit << "/" << c.timeout;
    else
      EXPECT_FALSE(refusal) << c.limit << "/" << c.timeout << ": " << *refusal;
  }
  // The optional out flag comes back true when the limit is given and the timeout is blank. The
  // refusal itself is discarded because the kNeedBoth case above already checks it.
  bool focusTimeout = false;
  (void)CheckThresholds("5", "", &focusTimeout);
  EXPECT_TRUE(focusTimeout);
}

// The read order is event ID, limit, timeout. A blank event ID becomes -1, and a blank limit or
// timeout becomes 0. A trailing blank, a fraction, a word or a value past 32 bits refuses the
// whole read.
TEST(AlarmChecksTest, TheNumbersAsTheEditorShowsAndReadsThem) {
  struct Case {
    const char* what;
    AlarmNumberTexts texts;
    std::optional<std::array<int, 3>> numbers;  // event ID, limit, timeout; nullopt: refused
  } cases[] = {
      {"all blank", {"", "", ""}, std::array{-1, 0, 0}},
      {"all given", {"4625", "3", "60"}, std::array{4625, 3, 60}},
      {"event ID 0", {"0", "", ""}, std::array{0, 0, 0}},
      {"a plus sign", {"+7", "", ""}, std::array{7, 0, 0}},
      {"a negative event ID", {"-5", "", ""}, std::array{-5, 0, 0}},
      {"a word", {"seven", "", ""}, std::nullopt},
      {"a blank inside", {"", "3 ", "60"}, std::nullopt},
      {"beyond 32 bits", {"", "", "4294967296"}, std::nullopt},
      {"a fraction", {"1.5", "", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    AlarmRow row;
    // These sentinel values are produced by no case, so a refused read that still matches 11, 12,
    // 13 proves that no field was partly overwritten.
    row.eventId = 11, row.thresholdCount = 12, row.thresholdTimeout = 13;
    const bool read = ReadAlarmNumbers(c.texts, row);
    EXPECT_EQ(read, c.numbers.has_value()) << c.what;
    const std::array<int, 3> expected = c.numbers.value_or(std::array{11, 12, 13});
    EXPECT_EQ((std::array{row.eventId, row.thresholdCount, row.thresholdTimeout}), expected) << c.what;
    // What is read back shows as it was typed, a plus sign aside.
    if (read && c.texts.eventId != "+7") {
      // The texts are the inverse of the read. Event ID -1 shows as blank, but event ID 0 shows as
      // "0", while a limit or timeout of 0 shows as blank. That is why "event ID 0" comes back as
      // {"0", "", ""}.
      EXPECT_EQ(AlarmNumberTextsOf(row), c.texts) << c.what;
    }
  }
}

TEST(AlarmChecksTest, WhatTheEditorSaysOfADelete) {
  // Only HasAlarms and BoundToLog carry text for the editor. Deleted, NotFound and Failed all give
  // nullopt.
  const std::pair<CatalogueDelete, std::optional<std::string>> cases[] = {
      {CatalogueDelete::Deleted, std::nullopt},
      {CatalogueDelete::NotFound, std::nullopt},
      {CatalogueDelete::Failed, std::nullopt},
      {CatalogueDelete::HasAlarms, "All child alarms must be deleted before removing an alarm category."},
      {CatalogueDelete::BoundToLog,
       "You cannot delete an alarm that is currently bound to a watched computer event log.  Please remove all "
       "associations before deleting this alarm from the database."},
  };
  // The enum is cast to int so that a failing row names its outcome by number.
  for (const auto& [outcome, said] : cases) EXPECT_EQ(CatalogueDeleteRefusal(outcome), said) << static_cast<int>(outcome);
}

TEST(AlarmChecksTest, NewCategoriesAndTheLogsOfEachSystem) {
  // The comparison ignores case but not blanks. "LOGONS AND ACCOUNTS" is found, but a trailing
  // blank, a bare prefix such as "Logons", or an empty text counts as new.
  const std::vector<std::string> listed = {"Logons and Accounts", "Policy Changes"};
  struct Category {
    const char* typed;
    bool isNew;
  } categories[] = {{"Logons and Accounts", false}, {"LOGONS AND ACCOUNTS", false}, {"policy changes", false},
                    {"Logons", true},               {"Logons and Accounts ", true}, {"", true}};
  for (const Category& c : categories) EXPECT_EQ(IsNewCategory(listed, c.typed), c.isNew) << "[" << c.typed << "]";
  // An empty list makes any typed name new.
  EXPECT_TRUE(IsNewCategory({}, "Anything"));
  // Windows NT 4.0 keeps only Application, System and Security; the others keep all six.
  struct Log {
    // OS 1 keeps log types 1 and 3 but not 4 or 6. Every other OS tried here, 0 included, keeps
    // each type asked about.
    int os, logType;
    bool kept;
  } logs[] = {{1, 1, true}, {1, 3, true},  {1, 4, false}, {1, 6, false}, {2, 4, true},
              {2, 6, true}, {3, 5, true},  {0, 6, true}};
  for (const Log& l : logs) EXPECT_EQ(OSKeepsLogType(l.os, l.logType), l.kept) << l.os << "/" << l.logType;
}

TEST(AlarmChecksTest, InformationAndNames) {
  // 251 characters is one past the 250-character limit named in the refusal.
  const std::string longCategory(251, 'c');
  struct Case {
    // A row whose name is only blanks is accepted, so the "complete all fields" check tests for
    // empty text, not trimmed text.
    const char *name, *comment, *category;
    const char* refusal;
  } cases[] = {
      {"Failed Logon", "", "Logons", nullptr},
      {"", "x", "Logons", "You must complete all fields to continue."},
      {"A", "", "", "You must complete all fields to continue."},
      {"  ", "", "Logons", nullptr},
      {"A", "", longCategory.c_str(),
       "The category field is too long.  Please adjust it so that it is 250 characters or less."},
      {"Log-on", "", "Logons", "You cannot use the following characters in the alarm name: ' \" -"},
      {"O'Hara", "", "Logons", "You cannot use the following characters in the alarm name: ' \" -"},
      {"A", "say \"hi\"", "Logons", "You cannot use the following characters in the description name: ' \" -"},
      {"A", "", "Sign-ins", "You cannot use the following characters in the category name: ' \" \\ -"},
      {"A", "", "C:\\", "You cannot use the following characters in the category name: ' \" \\ -"},
  };
  for (const Case& c : cases) {
    // The OS and log are fixed to valid names, so only the name, comment and category decide each
    // refusal. The comment is refused under the wording "description name", and only the category
    // also refuses a backslash.
    std::optional<std::string> refusal = CheckAlarmInformation(c.name, c.comment, "Windows NT 4.0", "System", c.category);
    if (c.refusal)
      EXPECT_EQ(refusal.value_or("(accepted)"), c.refusal) << c.name;
    else
      EXPECT_FALSE(refusal) << c.name << ": " << *refusal;
  }
  // An empty OS name draws the same "complete all fields" refusal as an empty name or category.
  EXPECT_EQ(CheckAlarmInformation("A", "", "", "System", "C").value_or(""), "You must complete all fields to continue.");
  // A rename accepts the hyphen and refuses the apostrophe, double quote and backslash.
  EXPECT_FALSE(CheckCategoryRename("Sign-ins"));
  // The rename refusal lists no hyphen, unlike the category refusal of CheckAlarmInformation.
  for (const char* name : {"O'Hara", "a\"b", "a\\b"})
    EXPECT_EQ(CheckCategoryRename(name).value_or(""),
              "You cannot use the following characters in the category name: ' \" \\")
        << name;
  // WholeNumber covers exactly the signed 32-bit range: 2147483647 passes and 2147483648 does not.
  // A leading blank or an empty text also gives nullopt.
  EXPECT_EQ(WholeNumber("-1"), -1);
  EXPECT_EQ(WholeNumber("2147483647"), 2147483647);
  EXPECT_FALSE(WholeNumber("2147483648"));
  EXPECT_FALSE(WholeNumber(" 1"));
  EXPECT_FALSE(WholeNumber(""));
}

class AlarmCatalogueTest : public CatalogueSite {
 protected:
  // The texts keep an apostrophe, a trailing blank and a literal "<CRLF>", so the load test can
  // show that they are stored exactly as given.
  AlarmRow Row(std::string name) {
    AlarmRow row;
    row.name = std::move(name);
    row.comment = "it's a comment";
    // The type mask is the sum of two flags, and it is expected back as 20.
    row.typeMask = 4 + 16;
    row.source = "Disk ";
    row.eventId = 7;
    row.eventDescription = "Logon<CRLF>Failed";
    row.matchEntireDescription = true;
    row.thresholdCount = 3;
    row.thresholdTimeout = 60;
    return row;
  }
  // Members are initialised after the CatalogueSite base, so db and registry already exist when
  // the catalogue is built.
  AlarmCatalogue catalogue{db, registry};
};

TEST_F(AlarmCatalogueTest, InsertWritesTheNewCategoryAndTheAlarmAndStamps) {
  AlarmRow row = Row("Disk Trouble");
  // The category part holds the OS name, the log name, the category name and whether that category
  // is new. The new category's index is its name plus "_" plus the OS number, here "Disk
  // O'Matic_2", and it is written back into row.categoryIndex.
  ASSERT_TRUE(catalogue.InsertAlarm(row, {"Windows 2000/XP/2003", "System", "Disk O'Matic", true}))
      << catalogue.LastError().description;
  EXPECT_EQ(row.categoryIndex, "Disk O'Matic_2");
  EXPECT_TRUE(Stamped());
  const Value index[] = {Value("Disk O'Matic_2")};
  // The System log is stored as LogType 2 under OS 2.
  EXPECT_EQ(One("SELECT Name || '/' || OS || '/' || LogType FROM AlarmCategories WHERE [Index] = ?", index),
            "Disk O'Matic/2/2");
  std::optional<AlarmRow> stored = catalogue.LoadAlarm("Disk Trouble", "Disk O'Matic_2");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->comment, "it's a comment");
  EXPECT_EQ(stored->typeMask, 20);
  EXPECT_EQ(stored->source, "Disk ");
  EXPECT_EQ(stored->eventDescription, "Logon<CRLF>Failed");
  EXPECT_TRUE(stored->matchEntireDescription);
  EXPECT_EQ(stored->thresholdCount, 3);
  EXPECT_EQ(stored->thresholdTimeout, 60);
  const Value name[] = {Value("Disk Trouble")};
  // COALESCE makes NULL visible as text, so "NULLNULL" proves the insert leaves Category and
  // NotificationName empty rather than blank.
  EXPECT_EQ(One("SELECT COALESCE(Category, 'NULL') || COALESCE(NotificationName, 'NULL') FROM Alarms WHERE Name = ?",
                name),
            "NULLNULL");
  // The same name is taken under that OS only.
  EXPECT_FALSE(catalogue.IsAlarmNameFreeForOS("disk trouble", 2));
  EXPECT_TRUE(catalogue.IsAlarmNameFreeForOS("Disk Trouble", 1));
}

TEST_F(AlarmCatalogueTest, AFailingSaveLeavesNothingBehindAndDoesNotStamp) {
  // "Logons and Accounts" exists under OS 2 with log type Security; offered again as new
  // (it exists only under another log type in the dialog's eyes), the category insert fails.
  const long alarms = Count("Alarms");
  AlarmRow row = Row("Another");
  // The save fails with a nonzero error number, the alarm count is unchanged and no stamp is
  // written.
  EXPECT_FALSE(catalogue.InsertAlarm(row, {"Windows 2000/XP/2003", "System", "Logons and Accounts", true}));
  EXPECT_NE(catalogue.LastError().number, 0);
  EXPECT_EQ(Count("Alarms"), alarms);
  EXPECT_FALSE(Stamped());
  // A new category with an alarm name taken under that OS: the category row goes too.
  AlarmRow taken = Row("Failed Logon");
  // "Failed Logon" already stands under Windows NT 4.0 (OS 1), so the new category would be
  // "Fresh_1". Its absence after the failure shows that the category insert is undone along with
  // the alarm.
  EXPECT_FALSE(catalogue.InsertAlarm(taken, {"Windows NT 4.0", "Security", "Fresh", true}));
  const Value fresh[] = {Value("Fresh_1")};
  EXPECT_EQ(Count("AlarmCategories WHERE [Index] = ?", fresh), 0);
  EXPECT_FALSE(Stamped());
  // An unknown OS name is an error of the save.
  EXPECT_FALSE(catalogue.InsertAlarm(row, {"Windows 95", "System", "X", true}));
  // An OS name that is not known is reported with the no-current-record error number.
  EXPECT_EQ(catalogue.LastError().number, platform::ado::adErrNoCurrentRecord);
}

TEST_F(AlarmCatalogueTest, UpdateRenamesAndMovesTheAlarmKeepingItsLinks) {
  const Value old[] = {Value("Failed Logon"), Value("Logons and Accounts_1")};
  // One returns text, hence the std::stoll below.
  const std::string id = One("SELECT AlarmID FROM Alarms WHERE Name = ? AND AlarmCategory = ?", old);
  AlarmRow row = Row("Bad Logon");
  row.notificationName = "Pager";
  // The target category already exists (false), and its index takes the OS number, giving "Audit
  // and Policy Changes_1". The AlarmID stays the same, so its one group membership is kept and the
  // new notification name is written.
  ASSERT_TRUE(catalogue.UpdateAlarm("Failed Logon", "Logons and Accounts_1", row,
                                    {"Windows NT 4.0", "Security", "Audit and Policy Changes", false}));
  EXPECT_TRUE(Stamped());
  const Value idParam[] = {Value(std::stoll(id))};
  EXPECT_EQ(One("SELECT Name || '|' || AlarmCategory || '|' || NotificationName FROM Alarms WHERE AlarmID = ?", idParam),
            "Bad Logon|Audit and Policy Changes_1|Pager");
  EXPECT_EQ(Count("AlarmsInGroups WHERE AlarmID = ?", idParam), 1);
}

TEST_F(AlarmCatalogueTest, DeletingAnAlarmTakesItsMembershipsAndIgnoreLinks) {
  const Value key[] = {Value("Failed Logon"), Value("Logons and Accounts_1")};
  const Value id[] = {Value(std::stoll(One("SELECT AlarmID FROM Alarms WHERE Name = ? AND AlarmCategory = ?", key)))};
  // A deny link is added so that the delete's cleanup of it can be seen. The site already puts
  // this alarm in one group.
  Sql("INSERT INTO DenyAlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', ?)", id);
  ASSERT_EQ(Count("AlarmsInGroups WHERE AlarmID = ?", id), 1);

  // Watched on a log: refused, nothing changes.
  Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', ?)", id);
  EXPECT_EQ(catalogue.DeleteAlarm("Failed Logon", "Logons and Accounts_1"), CatalogueDelete::BoundToLog);
  EXPECT_EQ(Count("Alarms WHERE AlarmID = ?", id), 1);
  EXPECT_FALSE(Stamped());

  // Clearing every binding is what lets the same delete go through.
  Sql("DELETE FROM AlarmsForLogs");
  EXPECT_EQ(catalogue.DeleteAlarm("Failed Logon", "Logons and Accounts_1"), CatalogueDelete::Deleted);
  EXPECT_EQ(Count("Alarms WHERE AlarmID = ?", id), 0);
  EXPECT_EQ(Count("AlarmsInGroups WHERE AlarmID = ?", id), 0);
  EXPECT_EQ(Count("DenyAlarmsForLogs WHERE AlarmID = ?", id), 0);
  EXPECT_TRUE(Stamped());
  // A repeat finds no row and reports NotFound, not Failed.
  EXPECT_EQ(catalogue.DeleteAlarm("Failed Logon", "Logons and Accounts_1"), CatalogueDelete::NotFound);
}

TEST_F(AlarmCatalogueTest, CategoriesAreDeletedOnlyWhenEmpty) {
  // A category that still holds alarms is refused without a stamp.
  EXPECT_EQ(catalogue.DeleteCategory("Logons and Accounts_1"), CatalogueDelete::HasAlarms);
  EXPECT_FALSE(Stamped());
  // An empty category is inserted directly, because only an empty one may be deleted.
  Sql("INSERT INTO AlarmCategories ([Index], Name, OS, LogType) VALUES ('Empty_3', 'Empty', 3, 1)");
  EXPECT_EQ(catalogue.DeleteCategory("Empty_3"), CatalogueDelete::Deleted);
  EXPECT_EQ(Count("AlarmCategories WHERE [Index] = 'Empty_3'"), 0);
  EXPECT_TRUE(Stamped());
  EXPECT_EQ(catalogue.DeleteCategory("Empty_3"), CatalogueDelete::NotFound);
}

TEST_F(AlarmCatalogueTest, RenamingACategoryMovesItsAlarmsAndStamps) {
  const long members = Count("Alarms WHERE AlarmCategory = 'Logons and Accounts_2'");
  ASSERT_GT(members, 0);
  // The returned index is the new name plus "_" plus the OS passed in. The hyphen is allowed, and
  // every alarm of the old index moves to the new one.
  EXPECT_EQ(catalogue.RenameCategory("Logons and Accounts_2", 2, "Sign-ins").value_or(""), "Sign-ins_2");
  EXPECT_TRUE(Stamped());
  EXPECT_EQ(One("SELECT Name FROM AlarmCategories WHERE [Index] = 'Sign-ins_2'"), "Sign-ins");
  EXPECT_EQ(Count("Alarms WHERE AlarmCategory = 'Sign-ins_2'"), members);
  EXPECT_EQ(Count("Alarms WHERE AlarmCategory = 'Logons and Accounts_2'"), 0);

  // Onto a name the OS has already: refused whole, the alarms stay where they were.
  ResetStamp();
  // A name the OS already has makes RenameCategory return nullopt, with neither the category nor
  // its alarms touched.
  EXPECT_FALSE(catalogue.RenameCategory("Sign-ins_2", 2, "Audit and Policy Changes"));
  EXPECT_EQ(Count("Alarms WHERE AlarmCategory = 'Sign-ins_2'"), members);
  EXPECT_EQ(Count("AlarmCategories WHERE [Index] = 'Sign-ins_2'"), 1);
  EXPECT_FALSE(Stamped());
}

}  // namespace
}  // namespace vardel
