// The export file and its import on real databases and files: the escaping of texts,
// the file's exact form, and the round trip of the shipped catalogue into a fresh one.
#include "admin/alarms/core/AlarmExchange.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/alarms/core/AlarmBundles.h"
#include "admin/alarms/core/tests/CatalogueSite.h"

namespace vardel {
namespace {

using catalogue_testing::CatalogueSite;
using platform::ado::Value;

TEST(ExportFieldTest, EscapesOnlyWhatWouldBreakTheFile) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain <CRLF> text", "plain <CRLF> text"},
      {"C:\\Windows O'Hara \"x\" = y", "C:\\Windows O'Hara \"x\" = y"},
      {"a|b", "<ESC>a<PIPE>b"},
      {"line1\r\nline2", "<ESC>line1<CR><LF>line2"},
      {"<CRLF>|", "<ESC><LT>CRLF><PIPE>"},
      {"<ESC>start", "<ESC><LT>ESC>start"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeExportField(c.text), c.field) << c.text;
    EXPECT_EQ(UnescapeExportField(c.field), c.text) << c.field;
  }
  EXPECT_EQ(SplitExportValue("a||<ESC>b<PIPE>c"), (std::vector<std::string>{"a", "", "b|c"}));
  EXPECT_EQ(EventTypeMaskText(1), "Information");
  EXPECT_EQ(EventTypeMaskText(6), "Warning, Error");
  EXPECT_EQ(EventTypeMaskText(24), "Failure Audit, Success Audit");
  EXPECT_EQ(EventTypeMaskText(31), "Information, Warning, Error, Failure Audit, Success Audit");
  EXPECT_EQ(EventTypeMaskText(0), "");
}

class AlarmExchangeTest : public CatalogueSite {
 protected:
  std::string FileText() {
    std::ifstream in(file.INIFileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// Every alarm (by name and category), category and bundle membership of a database.
  std::string Catalogue(platform::ado::Connection& connection) {
    std::string text;
    for (const char* query :
         {"SELECT Name || '~' || COALESCE(Description, 'NULL') || '~' || AlarmCategory || '~' || TypeMask || '~' || "
          "COALESCE(Source, 'NULL') || '~' || COALESCE(Category, 'NULL') || '~' || COALESCE([User], 'NULL') || '~' || "
          "COALESCE(Computer, 'NULL') || '~' || EventID || '~' || COALESCE(EventDescription, 'NULL') || '~' || "
          "MatchEntireDescription || '~' || ThresholdCount || '~' || ThresholdTimeout AS R FROM Alarms "
          "ORDER BY AlarmCategory, Name",
          "SELECT [Index] || '~' || Name || '~' || OS || '~' || LogType AS R FROM AlarmCategories ORDER BY [Index]",
          "SELECT g.Name || '~' || a.Name || '~' || a.AlarmCategory AS R FROM AlarmGroups g, AlarmsInGroups m, Alarms a "
          "WHERE m.AlarmGroupID = g.[Index] AND a.AlarmID = m.AlarmID ORDER BY g.Name, a.Name, a.AlarmCategory",
          "SELECT Name AS R FROM AlarmGroups ORDER BY Name"}) {
      platform::ado::Recordset rs;
      EXPECT_EQ(rs.Open(query, connection), 0) << query;
      for (; !rs.IsEOF(); (void)rs.MoveNext()) text += rs.Field("R").Text() + "\n";
      text += "--\n";
    }
    return text;
  }
  /// The whole catalogue as the export list would hold it: every bundle with its members,
  /// then every alarm as a single alarm.
  std::vector<ExportNode> Everything() {
    std::vector<ExportNode> nodes;
    AlarmBundles bundles(db, registry);
    for (const Bundle& bundle : bundles.List()) {
      nodes.push_back({ExportNode::Kind::Bundle, bundle.name, {}, 0, {}});
      for (const BundleMember& member : bundles.Members(bundle.index))
        nodes.push_back({ExportNode::Kind::Member, member.name, bundle.name, member.alarmId, {}});
    }
    platform::ado::Recordset rs;
    EXPECT_EQ(rs.Open("SELECT Name, AlarmCategory FROM Alarms ORDER BY AlarmID", db), 0);
    for (; !rs.IsEOF(); (void)rs.MoveNext())
      nodes.push_back({ExportNode::Kind::Single, rs.Field("Name").Text(), {}, 0, rs.Field("AlarmCategory").Text()});
    return nodes;
  }

  PrivateProfile file = [this] {
    PrivateProfile f;
    f.INIFileName = (site.root() / "export.txt").string();
    return f;
  }();
};

TEST_F(AlarmExchangeTest, OneAlarmGivesItsEntryAndItsCategoryAsTheyStand) {
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(WriteExportFile(db, file, {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"}}));
  EXPECT_EQ(FileText(),
            "[Alarms]\r\nAlarmInfo1=Failed Logon|Logon failure: unknown user name or bad password|Logons and "
            "Accounts_1|8|||||529||False|0|0\r\n\r\n[AlarmCategories]\r\nCategoryInfo1=Logons and Accounts_1|Logons and "
            "Accounts|1|3\r\n");
}

TEST_F(AlarmExchangeTest, ABundleNumbersItsMembersAndASingleAlarmInItIsWrittenOnce) {
  AlarmBundles bundles(db, registry);
  std::optional<BundleMember> a = bundles.MemberOf("Failed Logon", "Windows NT 4.0");
  std::optional<BundleMember> b = bundles.MemberOf("Account Locked Out", "Windows NT 4.0");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(bundles.Save(std::nullopt, "Two_Of_Them", {a->alarmId, b->alarmId}), BundleOutcome::Done);
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(WriteExportFile(db, file,
                              {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"},
                               {ExportNode::Kind::Bundle, "Two_Of_Them", {}, 0, {}},
                               {ExportNode::Kind::Member, "Failed Logon", "Two_Of_Them", a->alarmId, {}},
                               {ExportNode::Kind::Member, "Account Locked Out", "Two_Of_Them", b->alarmId, {}}}));
  std::string value;
  EXPECT_TRUE(file.GetStringValue("AlarmGroups", "GroupName1", value));
  EXPECT_EQ(value, "Two_Of_Them");
  EXPECT_TRUE(file.GetStringValue("AlarmsInGroups", "GroupingInfo1", value));
  EXPECT_EQ(value, "1|1");
  EXPECT_TRUE(file.GetStringValue("AlarmsInGroups", "GroupingInfo2", value));
  EXPECT_EQ(value, "2|1");
  EXPECT_FALSE(file.GetStringValue("Alarms", "AlarmInfo3", value));
  EXPECT_TRUE(file.GetStringValue("AlarmCategories", "CategoryInfo1", value));
  EXPECT_FALSE(file.GetStringValue("AlarmCategories", "CategoryInfo2", value));
}

TEST_F(AlarmExchangeTest, TheShippedCatalogueTravelsWholeIntoAFreshDatabase) {
  // Texts that a plain join would break, beside quotes that must stay as they are.
  Sql("INSERT INTO AlarmCategories ([Index], Name, OS, LogType) VALUES ('Pipes | Breaks_2', 'Pipes | Breaks', 2, 1)");
  Sql("INSERT INTO Alarms (Name, Description, AlarmCategory, TypeMask, Source, [User], EventID, EventDescription, "
      "MatchEntireDescription, ThresholdCount, ThresholdTimeout) VALUES ('Say \"|\" Twice', "
      "'first line' || char(13, 10) || 'second | line', 'Pipes | Breaks_2', 6, 'O''Hara <ESC>', 'CORP\\x', 42, "
      "'a<CRLF>b' || char(10) || 'c', True, 5, 300)");
  Sql("INSERT INTO AlarmGroups (Name) VALUES ('Odd | Bundle')");
  Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) SELECT AlarmID, (SELECT [Index] FROM AlarmGroups WHERE "
      "Name = 'Odd | Bundle') FROM Alarms WHERE AlarmCategory IN ('Pipes | Breaks_2', 'Logons and Accounts_1')");
  ASSERT_TRUE(file.CreateINIFile());
  platform::ado::Error failure;
  ASSERT_TRUE(WriteExportFile(db, file, Everything(), &failure)) << failure.description;

  platform::ado::Connection fresh;
  Open(fresh, "fresh.mdb");
  for (const char* table : {"AlarmsInGroups", "AlarmGroups", "Alarms", "AlarmCategories"})
    ASSERT_EQ(fresh.Execute(std::string("DELETE FROM ") + table), 0);
  ImportList list = LoadImportList(fresh, file);
  ASSERT_EQ(list.entries.size(), static_cast<std::size_t>(Count("Alarms")));
  AlarmImporter importer(fresh, registry);
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }))
      << importer.LastError().description;
  EXPECT_TRUE(Stamped());
  const std::string shipped = Catalogue(db);
  EXPECT_NE(shipped.find("Odd | Bundle~Say \"|\" Twice~Pipes | Breaks_2\n"), std::string::npos) << shipped;
  EXPECT_NE(shipped.find("Security Essentials NT4~Failed Logon~"), std::string::npos);
  EXPECT_EQ(Catalogue(fresh), shipped);
}

TEST_F(AlarmExchangeTest, ImportAsksBeforeOverwritingAndKeepsTheSpecificNotification) {
  Sql("UPDATE Alarms SET NotificationName = 'Pager' WHERE Name = 'Failed Logon'");
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(WriteExportFile(db, file, {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"}}));
  Sql("UPDATE Alarms SET EventID = 1, Description = NULL WHERE Name = 'Failed Logon'");
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].categoryName, "Logons and Accounts");
  EXPECT_EQ(list.entries[0].logTypeName, "Security");
  EXPECT_EQ(list.entries[0].osName, "Windows NT 4.0");
  AlarmImporter importer(db, registry);
  std::vector<std::string> asked;
  ASSERT_TRUE(importer.Import(list.entries, list, [&](const std::string& name) {
    asked.push_back(name);
    return false;
  }));
  EXPECT_EQ(asked, std::vector<std::string>{"Failed Logon"});
  EXPECT_EQ(One("SELECT EventID FROM Alarms WHERE Name = 'Failed Logon' AND AlarmCategory = 'Logons and Accounts_1'"), "1");
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }));
  EXPECT_EQ(One("SELECT EventID || '/' || NotificationName || '/' || Description FROM Alarms WHERE Name = 'Failed "
                "Logon' AND AlarmCategory = 'Logons and Accounts_1'"),
            "529/Pager/Logon failure: unknown user name or bad password");
}

TEST_F(AlarmExchangeTest, ADamagedEntryImportsNothing) {
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(file.WriteString("AlarmCategories", "CategoryInfo1", "New_3|New|3|1"));
  ASSERT_TRUE(file.WriteString("Alarms", "AlarmInfo1", "Good||New_3|0|||||-1||False|0|0"));
  ASSERT_TRUE(file.WriteString("Alarms", "AlarmInfo2", "Bad||New_3|x|||||-1||False|0|0"));
  ASSERT_TRUE(file.WriteString("AlarmGroups", "GroupName1", "Security Essentials NT4"));
  ASSERT_TRUE(file.WriteString("AlarmsInGroups", "GroupingInfo1", "2|1"));
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_TRUE(list.entries[0].bundles.empty());
  EXPECT_EQ(list.entries[1].bundles, std::vector<std::string>{"Security Essentials NT4"});
  const long alarms = Count("Alarms");
  AlarmImporter importer(db, registry);
  EXPECT_FALSE(importer.Import(list.entries, list, [](const std::string&) { return true; }));
  EXPECT_EQ(importer.LastError().number, platform::ado::adErrDataConversion);
  EXPECT_EQ(Count("Alarms"), alarms);
  EXPECT_EQ(Count("AlarmCategories WHERE [Index] = 'New_3'"), 0);
  EXPECT_FALSE(Stamped());
  // Without the damaged row the good one lands with its new category.
  ASSERT_TRUE(importer.Import({list.entries[0]}, list, [](const std::string&) { return true; }));
  EXPECT_EQ(One("SELECT Name || '/' || OS || '/' || LogType FROM AlarmCategories WHERE [Index] = 'New_3'"), "New/3/1");
  EXPECT_EQ(One("SELECT COALESCE(Source, 'NULL') || EventID FROM Alarms WHERE Name = 'Good'"), "NULL-1");
}

TEST_F(AlarmExchangeTest, EachEntryTakesItsOwnBundleWhenOneNameBeginsAnother) {
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(file.WriteString("AlarmCategories", "CategoryInfo1", "New_3|New|3|1"));
  ASSERT_TRUE(file.WriteString("Alarms", "AlarmInfo1", "Disk Full||New_3|0|||||-1||False|0|0"));
  ASSERT_TRUE(file.WriteString("Alarms", "AlarmInfo2", "Disk||New_3|0|||||-1||False|0|0"));
  ASSERT_TRUE(file.WriteString("AlarmGroups", "GroupName1", "Disks"));
  ASSERT_TRUE(file.WriteString("AlarmsInGroups", "GroupingInfo1", "2|1"));
  ImportList list = LoadImportList(db, file);
  AlarmImporter importer(db, registry);
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }));
  EXPECT_EQ(One("SELECT a.Name FROM Alarms a, AlarmsInGroups m, AlarmGroups g WHERE a.AlarmID = m.AlarmID AND "
                "m.AlarmGroupID = g.[Index] AND g.Name = 'Disks'"),
            "Disk");
  EXPECT_EQ(Count("AlarmsInGroups m, AlarmGroups g WHERE m.AlarmGroupID = g.[Index] AND g.Name = 'Disks'"), 1);
}

}  // namespace
}  // namespace vardel
