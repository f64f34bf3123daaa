// The export file and its import on real databases and files: the escaping of texts,
// the file's exact form, and the round trip of the shipped catalogue into a fresh one.
#include "admin/alarms/core/AlarmExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/alarms/core/AlarmBundles.h"
#include "admin/alarms/core/tests/CatalogueSite.h"

namespace vardel {
namespace {

using catalogue_testing::CatalogueSite;
using platform::ado::Value;

// The chosen list is flattened so that each bundle is followed by its members. A single's category
// index is the key after its first underscore, and "0001" alone gives "". A member's AlarmID is
// the part after its last backslash, or the whole key when there is none ("7"). A part that is not
// a number gives 0. Names come from the shown text, and a member takes its bundle's text as
// bundleName.
TEST(ExportNodesTest, TheChosenListInOrder) {
  using Kind = ExportNode::Kind;
  // This compares each of the five fields the cases set: kind, name, bundleName, alarmId and
  // categoryIndex.
  auto same = [](const ExportNode& a, const ExportNode& b) {
    return a.kind == b.kind && a.name == b.name && a.bundleName == b.bundleName && a.alarmId == b.alarmId &&
           a.categoryIndex == b.categoryIndex;
  };
  struct Case {
    const char* what;
    // Each chosen entry is written as key, shown text, children.
    std::vector<ChosenExportNode> chosen;
    std::vector<ExportNode> nodes;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a single alarm", {{"0001_Logons_2", "Bad logon", {}}}, {{Kind::Single, "Bad logon", {}, 0, "Logons_2"}}},
      {"a bundle and its members",
       {{"GROUP_4_Disks", "Disks", {{"GROUP\\Disks\\17", "Full", {}}, {"GROUP\\Disks\\9", "Bad block", {}}}}},
       {{Kind::Bundle, "Disks", {}, 0, {}},
        {Kind::Member, "Full", "Disks", 17, {}},
        {Kind::Member, "Bad block", "Disks", 9, {}}}},
      {"an empty bundle between singles",
       {{"0002_A_1", "a", {}}, {"GROUP_5_Empty", "Empty", {}}, {"0003_B_3", "b", {}}},
       {{Kind::Single, "a", {}, 0, "A_1"}, {Kind::Bundle, "Empty", {}, 0, {}}, {Kind::Single, "b", {}, 0, "B_3"}}},
      {"a member key without an AlarmID",
       {{"GROUP_6_G", "G", {{"GROUP\\G\\x", "x", {}}, {"7", "y", {}}}}},
       {{Kind::Bundle, "G", {}, 0, {}}, {Kind::Member, "x", "G", 0, {}}, {Kind::Member, "y", "G", 7, {}}}},
      {"a short single key", {{"0001", "z", {}}}, {{Kind::Single, "z", {}, 0, ""}}},
  };
  for (const Case& c : cases) {
    const std::vector<ExportNode> nodes = ExportNodesOf(c.chosen);
    ASSERT_EQ(nodes.size(), c.nodes.size()) << c.what;
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(same(nodes[i], c.nodes[i])) << c.what << " node " << i;
  }
}

// A text with nothing that would break a line or a "|" split is written unchanged. That includes
// backslashes, quotes, "=" and a literal "<CRLF>". Otherwise the field starts with "<ESC>", and
// "|", CR, LF, "<", tab and edge blanks become named marks. Once a field is escaped, inner blanks
// become <SP> as well, as "\tin tab" shows. A text that itself begins with "<ESC>" is escaped so
// that it is not mistaken for an escaped field.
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
      {" Lead", "<ESC><SP>Lead"},
      {"Trail ", "<ESC>Trail<SP>"},
      {"\tin tab", "<ESC><HT>in<SP>tab"},
      {"inner blank", "inner blank"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeExportField(c.text), c.field) << c.text;
    // Each field must unescape back to its exact text, the empty text included.
    EXPECT_EQ(UnescapeExportField(c.field), c.text) << c.field;
  }
  // The value is split on raw "|" before unescaping, so an escaped <PIPE> stays inside its field
  // and "||" gives an empty field.
  EXPECT_EQ(SplitExportValue("a||<ESC>b<PIPE>c"), (std::vector<std::string>{"a", "", "b|c"}));
  // The names of the set bits are joined with ", ". Mask 0 gives an empty text, and 31 names all
  // five types.
  EXPECT_EQ(EventTypeMaskText(1), "Information");
  EXPECT_EQ(EventTypeMaskText(6), "Warning, Error");
  EXPECT_EQ(EventTypeMaskText(24), "Failure Audit, Success Audit");
  EXPECT_EQ(EventTypeMaskText(31), "Information, Warning, Error, Failure Audit, Success Audit");
  EXPECT_EQ(EventTypeMaskText(0), "");
}

class AlarmExchangeTest : public CatalogueSite {
 protected:
  std::string FileText() {
    // The file is read in binary so that its CRLF line ends reach the exact comparisons unchanged.
    std::ifstream in(file.INIFileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// Every alarm (by name and category), category and bundle membership of a database.
  std::string Catalogue(platform::ado::Connection& connection) {
    std::string text;
    // Each row is joined into one "~" text, with COALESCE turning NULL into 'NULL' so that NULL
    // and empty text differ. The rows are ordered by names and category, and memberships are keyed
    // by names, not IDs, because AlarmIDs differ in a fresh database.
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
      // The "--" line closes each table, so a row cannot slip into a neighbouring table unnoticed.
      text += "--\n";
    }
    return text;
  }
  /// The whole catalogue as the export list would hold it: every bundle with its members,
  /// then every alarm as a single alarm.
  std::vector<ExportNode> Everything() {
    // Members are listed under their bundles and then again as singles in AlarmID order. The
    // export therefore sees alarms twice and must still write each only once.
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

  /// Writes entries (section, key, value) into the file, made empty first.
  void WriteEntries(std::initializer_list<std::array<const char*, 3>> entries) {
    // CreateINIFile empties the file, so that each call starts from nothing.
    ASSERT_TRUE(file.CreateINIFile());
    for (const auto& [section, key, value] : entries) ASSERT_TRUE(file.WriteString(section, key, value)) << key;
  }

  // The lambda sets INIFileName before any test uses the file. The base is built first, so
  // site.root() is ready.
  PrivateProfile file = [this] {
    PrivateProfile f;
    f.INIFileName = (site.root() / "export.txt").string();
    return f;
  }();
};

TEST_F(AlarmExchangeTest, OneAlarmGivesItsEntryAndItsCategoryAsTheyStand) {
  ASSERT_TRUE(file.CreateINIFile());
  // This is the exact form of the file: CRLF line ends and a blank line between sections. Each
  // AlarmInfo line holds 13 fields in the order of the Catalogue query: name, description,
  // category index, type mask, source, category, user, computer, event ID, event description,
  // match flag, limit and timeout. A CategoryInfo line holds index, name, OS and log type.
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
  // With no index given, Save makes the bundle "Two_Of_Them" from the two AlarmIDs.
  ASSERT_EQ(bundles.Save(std::nullopt, "Two_Of_Them", {a->alarmId, b->alarmId}), BundleOutcome::Done);
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(WriteExportFile(db, file,
                              {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"},
                               {ExportNode::Kind::Bundle, "Two_Of_Them", {}, 0, {}},
                               {ExportNode::Kind::Member, "Failed Logon", "Two_Of_Them", a->alarmId, {}},
                               {ExportNode::Kind::Member, "Account Locked Out", "Two_Of_Them", b->alarmId, {}}}));
  std::string value;
  // Bundles are numbered from 1, and a GroupingInfo value reads "alarm number|bundle number".
  // "Failed Logon" keeps its number 1 from the single entry, so it is "1|1". "Account Locked Out"
  // takes 2. No AlarmInfo3 shows that the repeated alarm was written once, and one category entry
  // shows that both alarms share their category.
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
  // Memberships go first and categories last, so no row is removed before the rows that point at
  // it.
  for (const char* table : {"AlarmsInGroups", "AlarmGroups", "Alarms", "AlarmCategories"})
    ASSERT_EQ(fresh.Execute(std::string("DELETE FROM ") + table), 0);
  ImportList list = LoadImportList(fresh, file);
  // There is one entry per alarm, even though Everything lists members twice.
  ASSERT_EQ(list.entries.size(), static_cast<std::size_t>(Count("Alarms")));
  AlarmImporter importer(fresh, registry);
  // This callback answers yes to every overwrite question.
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }))
      << importer.LastError().description;
  EXPECT_TRUE(Stamped());
  const std::string shipped = Catalogue(db);
  // These finds prove that the shipped catalogue really holds the odd row and a shipped bundle, so
  // the final equality cannot pass on empty data.
  EXPECT_NE(shipped.find("Odd | Bundle~Say \"|\" Twice~Pipes | Breaks_2\n"), std::string::npos) << shipped;
  EXPECT_NE(shipped.find("Security Essentials NT4~Failed Logon~"), std::string::npos);
  EXPECT_EQ(Catalogue(fresh), shipped);
}

// Every shape of alarm that can be exported comes back identical: values far longer
// than a profile read takes, sections far longer than 30000 characters, blanks at the
// ends of names and texts, line breaks, "|", and one name in categories of several
// operating systems.
TEST_F(AlarmExchangeTest, EveryShapeOfAlarmComesBackIdentical) {
  struct Shape {
    const char* name;
    std::string description;    // the comment
    std::string category;       // the category Index (name, "_", OS)
    std::string source;
    std::string eventDescription;
  };
  // 5000 characters is far more than a profile read takes.
  const std::string longText(5000, 'x');
  const Shape shapes[] = {
      {"Long Description", "", "Shapes_2", "", "begins " + longText + " ends"},
      {"Just Over A Read", "", "Shapes_2", "", std::string(509, 'y')},
      {" Lead", " leading comment", "Shapes_2", " Source", ""},
      {"Trail ", "trailing comment ", "Shapes_2", "Source\t", "ends in blanks  "},
      {" Both ", "", "Shapes_2", "", "\tboth\t"},
      {"Line Breaks", "first\r\nsecond", "Shapes_2", "", "a\r\nb\nc\rd<CRLF>e<TAB>f"},
      {"Bars", "a|b", "Shapes_2", "x|y", "|start and end|"},
      {"Shared Name", "on 2000", "Shapes_2", "", ""},
      {"Shared Name", "on Vista", "Shapes_3", "", ""},
  };
  Sql("INSERT INTO AlarmCategories ([Index], Name, OS, LogType) VALUES ('Shapes_2', 'Shapes', 2, 1), "
      "('Shapes_3', 'Shapes', 3, 1)");
  for (const Shape& shape : shapes) {
    const Value params[] = {Value(shape.name), Value(shape.description), Value(shape.category), Value(shape.source),
                            Value(shape.eventDescription)};
    // NULLIF stores each empty shape text as NULL, which the trip must keep as NULL.
    Sql("INSERT INTO Alarms (Name, Description, AlarmCategory, TypeMask, Source, EventID, EventDescription, "
        "MatchEntireDescription, ThresholdCount, ThresholdTimeout) VALUES (?, NULLIF(?, ''), ?, 2, NULLIF(?, ''), 7, "
        "NULLIF(?, ''), False, 0, 0)",
        params);
  }
  // Enough alarms that every section is far beyond 30000 characters and 4095 of keys.
  for (int i = 0; i < 300; ++i) {
    const Value params[] = {Value("Many " + std::to_string(i)), Value(std::string(150, 'm'))};
    Sql("INSERT INTO Alarms (Name, AlarmCategory, TypeMask, EventID, EventDescription, MatchEntireDescription, "
        "ThresholdCount, ThresholdTimeout) VALUES (?, 'Shapes_2', 0, -1, ?, True, 2, 60)",
        params);
  }
  const std::string exported = (site.root() / "shapes.txt").string();
  platform::ado::Error failure;
  // ExportAlarms writes to a path rather than an open profile, and the file size shows that the
  // sections grew as intended.
  ASSERT_TRUE(ExportAlarms(db, exported, Everything(), &failure)) << failure.description;
  EXPECT_GT(std::filesystem::file_size(exported), 60000u);

  platform::ado::Connection fresh;
  Open(fresh, "fresh.mdb");
  for (const char* table : {"AlarmsInGroups", "AlarmGroups", "Alarms", "AlarmCategories"})
    ASSERT_EQ(fresh.Execute(std::string("DELETE FROM ") + table), 0);
  PrivateProfile read;
  read.INIFileName = exported;
  ImportList list = LoadImportList(fresh, read);
  // front() is only reached in the failure message, that is, when the list is not empty.
  EXPECT_TRUE(list.unreadable.empty()) << list.unreadable.front();
  // nullopt means there is nothing about the file to report.
  EXPECT_EQ(ImportListMessage(list, exported), std::nullopt);
  ASSERT_EQ(list.entries.size(), static_cast<std::size_t>(Count("Alarms")));
  AlarmImporter importer(fresh, registry);
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }))
      << importer.LastError().description;
  // Two shapes share the name "Shared Name" under OS 2 and OS 3, so the name is only taken under
  // the other system.
  EXPECT_EQ(Catalogue(fresh), Catalogue(db));
  for (const Shape& shape : shapes) {
    const Value params[] = {Value(shape.name), Value(shape.category)};
    // Each event description is read back on its own, so a blank that COALESCE flattens still has
    // to match the shape's text.
    EXPECT_EQ(One("SELECT COALESCE(EventDescription, '') FROM Alarms WHERE Name = ? AND AlarmCategory = ?", params,
                  &fresh),
              shape.eventDescription)
        << "[" << shape.name << "]";
  }
}

// An alarm whose name stands in another category of the same operating system is that
// alarm (a name is unique per system): the import asks before overwriting it, and the
// rest of the import is not thrown away.
TEST_F(AlarmExchangeTest, ANameInAnotherCategoryOfTheSameSystemIsAskedAboutNotRefusedWhole) {
  // Category Elsewhere_1 is new and belongs to OS 1, where "Failed Logon" already stands under
  // another category. That entry is asked about, while "Brand New" is imported without a question.
  WriteEntries({{"AlarmCategories", "CategoryInfo1", "Elsewhere_1|Elsewhere|1|3"},
                {"Alarms", "AlarmInfo1", "Failed Logon||Elsewhere_1|8|||||530||False|0|0"},
                {"Alarms", "AlarmInfo2", "Brand New||Elsewhere_1|8|||||531||False|0|0"}});
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 2u);
  AlarmImporter importer(db, registry);
  std::vector<std::string> asked;
  ASSERT_TRUE(importer.Import(list.entries, list, [&](const std::string& name) {
    asked.push_back(name);
    return true;
  })) << importer.LastError().description;
  EXPECT_EQ(asked, std::vector<std::string>{"Failed Logon"});
  // substr(..., -1) takes the last character of the index, the OS number. One such row means the
  // alarm moved into Elsewhere_1 rather than being doubled.
  EXPECT_EQ(Count("Alarms WHERE Name = 'Failed Logon' AND substr(AlarmCategory, -1) = '1'"), 1);
  EXPECT_EQ(One("SELECT AlarmCategory || '/' || EventID FROM Alarms WHERE Name = 'Failed Logon' AND "
                "substr(AlarmCategory, -1) = '1'"),
            "Elsewhere_1/530");
  EXPECT_EQ(One("SELECT EventID FROM Alarms WHERE Name = 'Brand New'"), "531");
}

// A file without alarms, and entries that cannot be offered, are named; the entries
// after a bad one are still offered.
TEST_F(AlarmExchangeTest, AnEmptyFileAndUnreadableEntriesAreNamed) {
  // With no entries, the file is left empty.
  WriteEntries({});
  ImportList empty = LoadImportList(db, file);
  EXPECT_EQ(ImportListMessage(empty, "empty.txt"), "The file empty.txt holds no alarms to import.");

  // AlarmInfo2 has only 3 fields, and AlarmInfo3 names a category that neither the file nor the
  // database holds. Both are dropped from the list and named by key and alarm name, while the
  // entries before and after keep their order.
  WriteEntries({{"AlarmCategories", "CategoryInfo1", "New_3|New|3|1"},
                {"Alarms", "AlarmInfo1", "First||New_3|0|||||-1||False|0|0"},
                {"Alarms", "AlarmInfo2", "Cut Short|New_3|0"},
                {"Alarms", "AlarmInfo3", "Nowhere||Gone_2|0|||||-1||False|0|0"},
                {"Alarms", "AlarmInfo4", "Last||New_3|0|||||-1||False|0|0"}});
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].fields[0], "First");
  EXPECT_EQ(list.entries[1].fields[0], "Last");
  EXPECT_EQ(ImportListMessage(list, "mixed.txt"),
            "These entries of the file mixed.txt cannot be imported and are not listed:\n"
            "AlarmInfo2 (Cut Short): it does not hold the 13 fields of an alarm.\n"
            "AlarmInfo3 (Nowhere): neither the file nor the catalogue describes its category Gone_2.");
}

// An export that fails leaves the chosen file as it was, and no file where there was none.
TEST_F(AlarmExchangeTest, AFailedExportLeavesTheChosenFileAsItWas) {
  const std::string path = (site.root() / "chosen.txt").string();
  // An alarm that cannot be found makes the export fail, and the failure text names it.
  const std::vector<ExportNode> vanished = {{ExportNode::Kind::Single, "No Such Alarm", {}, 0, "Logons and Accounts_1"}};
  platform::ado::Error failure;
  EXPECT_FALSE(ExportAlarms(db, path, vanished, &failure));
  EXPECT_NE(failure.description.find("No Such Alarm"), std::string::npos) << failure.description;
  EXPECT_FALSE(std::filesystem::exists(path));
  { std::ofstream(path) << "kept\n"; }
  EXPECT_FALSE(ExportAlarms(db, path, vanished, &failure));
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "kept");
  // No file with the .part extension may be left in the folder after a failure.
  for (const auto& entry : std::filesystem::directory_iterator(site.root()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  // A good export then replaces the existing file.
  ASSERT_TRUE(ExportAlarms(db, path, {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"}}));
  PrivateProfile written;
  written.INIFileName = path;
  std::string value;
  EXPECT_TRUE(written.GetStringValue("Alarms", "AlarmInfo1", value));
  EXPECT_TRUE(value.starts_with("Failed Logon|"));
}

TEST_F(AlarmExchangeTest, ImportAsksBeforeOverwritingAndKeepsTheSpecificNotification) {
  // The notification is set before the export, and the event ID and description are changed after
  // it. The file therefore differs from the database only in those two fields.
  Sql("UPDATE Alarms SET NotificationName = 'Pager' WHERE Name = 'Failed Logon'");
  ASSERT_TRUE(file.CreateINIFile());
  ASSERT_TRUE(WriteExportFile(db, file, {{ExportNode::Kind::Single, "Failed Logon", {}, 0, "Logons and Accounts_1"}}));
  Sql("UPDATE Alarms SET EventID = 1, Description = NULL WHERE Name = 'Failed Logon'");
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 1u);
  // The loaded entry carries the names behind its category index: category, log and OS.
  EXPECT_EQ(list.entries[0].categoryName, "Logons and Accounts");
  EXPECT_EQ(list.entries[0].logTypeName, "Security");
  EXPECT_EQ(list.entries[0].osName, "Windows NT 4.0");
  AlarmImporter importer(db, registry);
  std::vector<std::string> asked;
  ASSERT_TRUE(importer.Import(list.entries, list, [&](const std::string& name) {
    asked.push_back(name);
    // Answering no leaves the existing alarm untouched.
    return false;
  }));
  EXPECT_EQ(asked, std::vector<std::string>{"Failed Logon"});
  EXPECT_EQ(One("SELECT EventID FROM Alarms WHERE Name = 'Failed Logon' AND AlarmCategory = 'Logons and Accounts_1'"), "1");
  ASSERT_TRUE(importer.Import(list.entries, list, [](const std::string&) { return true; }));
  // Answering yes restores the file's event ID and description, while the notification name, which
  // is not one of the 13 fields, is kept.
  EXPECT_EQ(One("SELECT EventID || '/' || NotificationName || '/' || Description FROM Alarms WHERE Name = 'Failed "
                "Logon' AND AlarmCategory = 'Logons and Accounts_1'"),
            "529/Pager/Logon failure: unknown user name or bad password");
}

TEST_F(AlarmExchangeTest, ADamagedEntryImportsNothing) {
  // AlarmInfo2 has "x" as its type mask. GroupingInfo "2|1" ties the second entry to the bundle
  // named "Security Essentials NT4".
  WriteEntries({{"AlarmCategories", "CategoryInfo1", "New_3|New|3|1"},
                {"Alarms", "AlarmInfo1", "Good||New_3|0|||||-1||False|0|0"},
                {"Alarms", "AlarmInfo2", "Bad||New_3|x|||||-1||False|0|0"},
                {"AlarmGroups", "GroupName1", "Security Essentials NT4"},
                {"AlarmsInGroups", "GroupingInfo1", "2|1"}});
  ImportList list = LoadImportList(db, file);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_TRUE(list.entries[0].bundles.empty());
  EXPECT_EQ(list.entries[1].bundles, std::vector<std::string>{"Security Essentials NT4"});
  const long alarms = Count("Alarms");
  AlarmImporter importer(db, registry);
  // The conversion error of the bad row undoes the whole import: no alarm, no new category and no
  // stamp.
  EXPECT_FALSE(importer.Import(list.entries, list, [](const std::string&) { return true; }));
  EXPECT_EQ(importer.LastError().number, platform::ado::adErrDataConversion);
  EXPECT_EQ(Count("Alarms"), alarms);
  EXPECT_EQ(Count("AlarmCategories WHERE [Index] = 'New_3'"), 0);
  EXPECT_FALSE(Stamped());
  // Without the damaged row the good one lands with its new category.
  ASSERT_TRUE(importer.Import({list.entries[0]}, list, [](const std::string&) { return true; }));
  EXPECT_EQ(One("SELECT Name || '/' || OS || '/' || LogType FROM AlarmCategories WHERE [Index] = 'New_3'"), "New/3/1");
  // An empty source field is stored as NULL, and event ID -1 is kept.
  EXPECT_EQ(One("SELECT COALESCE(Source, 'NULL') || EventID FROM Alarms WHERE Name = 'Good'"), "NULL-1");
}

TEST_F(AlarmExchangeTest, EachEntryTakesItsOwnBundleWhenOneNameBeginsAnother) {
  // "Disk" is AlarmInfo2 and "Disk Full" is AlarmInfo1, so the "2|1" link must reach "Disk" alone,
  // even though "Disk Full" begins with its name.
  WriteEntries({{"AlarmCategories", "CategoryInfo1", "New_3|New|3|1"},
                {"Alarms", "AlarmInfo1", "Disk Full||New_3|0|||||-1||False|0|0"},
                {"Alarms", "AlarmInfo2", "Disk||New_3|0|||||-1||False|0|0"},
                {"AlarmGroups", "GroupName1", "Disks"},
                {"AlarmsInGroups", "GroupingInfo1", "2|1"}});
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
