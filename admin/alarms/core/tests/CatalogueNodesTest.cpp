// The catalogue as the trees read it, over the shipped catalogue: the operating systems,
// the log types each keeps, categories, alarms and bundle members, where a selection
// tree places an alarm given by name, and the names of the operating systems.
#include "admin/alarms/core/CatalogueNodes.h"

#include <gtest/gtest.h>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/tests/CatalogueSite.h"

namespace vardel {
namespace {

using catalogue_testing::CatalogueSite;

// Keeps only the display names, in order, so a test can compare the order of nodes without
// spelling out their indexes.
std::vector<std::string> Names(const std::vector<CatalogueNode>& nodes) {
  std::vector<std::string> names;
  for (const CatalogueNode& node : nodes) names.push_back(node.name);
  return names;
}

// Indexes "1" to "3" map to their own texts. Any other index, "4" and "" included, gives the Vista
// text, which reads back as 3. So an unknown index always ends up as 3 after a round trip.
TEST(OSNamesTest, IndexesAndTextsOfTheOperatingSystems) {
  struct Case {
    const char* index;
    const char* text;
    int indexOfText;
  } cases[] = {
      {"1", "Windows NT 4.0", 1},
      {"2", "Windows 2000/XP/2003", 2},
      {"3", "Windows Vista/Windows Server 2008", 3},
      // Anything else stands for the newest system, both ways.
      {"4", "Windows Vista/Windows Server 2008", 3},
      {"", "Windows Vista/Windows Server 2008", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSTextOfIndex(c.index), c.text) << "[" << c.index << "]";
    EXPECT_EQ(OSIndexOfText(OSTextOfIndex(c.index)), c.indexOfText) << "[" << c.index << "]";
  }
  // Text matching is exact: a lowercase name, an empty text or an unlisted system all fall back to
  // 3.
  for (const char* other : {"", "windows nt 4.0", "Windows 95"}) EXPECT_EQ(OSIndexOfText(other), 3) << other;
}

// Each test gets a fresh configuration database with the shipped catalogue, so the counts and
// names below describe that catalogue and rows inserted by one test never reach another.
class CatalogueNodesTest : public CatalogueSite {};

// The expected order is "2", "1", "3", which is the alphabetical order of the texts, not the order
// of the indexes. NT 4.0 keeps three log types; systems 2 and 3, and the out-of-range 0, get all
// six.
TEST_F(CatalogueNodesTest, OperatingSystemsAndTheLogTypesEachKeeps) {
  EXPECT_EQ(OSNodes(db), (std::vector<CatalogueNode>{{"2", "Windows 2000/XP/2003"},
                                                      {"1", "Windows NT 4.0"},
                                                      {"3", "Windows Vista/Windows Server 2008"}}));
  const std::vector<std::string> all = {"Application", "Directory Service", "DNS Server",
                                        "File Replication Service", "Security", "System"};
  struct Case {
    int os;
    std::vector<std::string> logs;
  } cases[] = {
      {1, {"Application", "Security", "System"}},
      {2, all},
      {3, all},
      {0, all},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(LogTypeNodes(db, c.os)), c.logs) << c.os;
  // The first NT 4.0 log type carries index "1", so nodes hold the log type's number next to its
  // name.
  EXPECT_EQ(LogTypeNodes(db, 1).front(), (CatalogueNode{"1", "Application"}));
}

// CategoryNodes is filtered by both log type and system: log type 6 has a category under system 2
// but none under 1, and an unknown log type gives an empty list.
TEST_F(CatalogueNodesTest, CategoriesAlarmsAndBundleMembers) {
  struct Case {
    long long logType, os;
    std::vector<std::string> categories;
  } cases[] = {
      {3, 1, {"Audit and Policy Changes", "Logons and Accounts"}},
      {6, 2, {"File Replication"}},
      {6, 1, {}},
      {9, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(CategoryNodes(db, c.logType, c.os)), c.categories) << c.logType << "/" << c.os;
  // A category's index is its name, "_" and the system number, as in "Logons and Accounts_1".
  EXPECT_EQ(CategoryNodes(db, 3, 1).back().index, "Logons and Accounts_1");

  const std::vector<std::string> alarms = CategoryAlarmNames(db, "Audit and Policy Changes_1");
  EXPECT_EQ(alarms, (std::vector<std::string>{"Audit Log Cleared", "Audit Policy Changed"}));
  // An unknown category index gives an empty list rather than failing.
  EXPECT_TRUE(CategoryAlarmNames(db, "Nothing_1").empty());

  // Bundle 1 of the shipped catalogue has eight members; the size is asserted first so the search
  // below runs over a known list. An unknown bundle gives no members.
  const std::vector<CatalogueNode> members = BundleAlarmNodes(db, 1);
  ASSERT_EQ(members.size(), 8u);
  EXPECT_NE(std::find(members.begin(), members.end(), CatalogueNode{"1", "Failed Logon"}), members.end());
  EXPECT_TRUE(BundleAlarmNodes(db, 999).empty());
}

TEST_F(CatalogueNodesTest, ALinkedAlarmIsGivenByNameAndTheSystemOfItsCategory) {
  // 'Gone_2' names no category row, so this alarm exists without a category.
  Sql("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Homeless', 'Gone_2')");
  const std::string homeless = One("SELECT AlarmID FROM Alarms WHERE Name = 'Homeless'");
  const std::string failedLogon = One("SELECT AlarmID FROM Alarms WHERE AlarmCategory = 'Logons and Accounts_1'");
  const std::string fileReplication = One("SELECT AlarmID FROM Alarms WHERE AlarmCategory = 'File Replication_2'");
  // Guards the std::stoi calls below, which would throw on an empty text from One.
  ASSERT_FALSE(homeless.empty() || failedLogon.empty() || fileReplication.empty());
  // The expected names are read from the database rather than written out, so the test does not
  // depend on which alarm comes first in a category.
  const std::string firstNT4 = One("SELECT Name FROM Alarms WHERE AlarmID = " + failedLogon);
  const std::string firstFRS = One("SELECT Name FROM Alarms WHERE AlarmID = " + fileReplication);
  struct Case {
    std::int32_t alarmId;
    LinkedAlarm alarm;
  } cases[] = {
      {std::stoi(failedLogon), {firstNT4, "Windows NT 4.0"}},
      {std::stoi(fileReplication), {firstFRS, "Windows 2000/XP/2003"}},
      // A category that is gone, or an alarm that is, stands for the newest system.
      {std::stoi(homeless), {"Homeless", "Windows Vista/Windows Server 2008"}},
      {999999, {"", "Windows Vista/Windows Server 2008"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkedAlarmOf(db, c.alarmId), c.alarm) << c.alarmId;
}

// Name lookup ignores case ("failed logon" is found), and the result is the category name without
// its "_<system>" suffix. An alarm whose category row is missing gives nullopt, just like a name
// that is not there.
TEST_F(CatalogueNodesTest, ASelectionTreePlacesAnAlarmUnderTheCategoryOfItsSystem) {
  // One name in two categories of other names: the one of the system asked for wins, the
  // first by AlarmID stands in for any other system.
  Sql("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Twice', 'Disks and File Systems_1')");
  // The expectations for system 3 rely on the 'Disks and File Systems_1' row, inserted first,
  // being the one taken when no category of that system exists.
  Sql("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Twice', 'Services and Shutdowns_2')");
  Sql("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Homeless', 'Gone_2')");
  struct Case {
    const char* name;
    int os;
    std::optional<std::string> category;
  } cases[] = {
      {"Failed Logon", 1, "Logons and Accounts"},
      {"failed logon", 2, "Logons and Accounts"},
      {"Twice", 1, "Disks and File Systems"},
      {"Twice", 2, "Services and Shutdowns"},
      {"Twice", 3, "Disks and File Systems"},
      {"Nobody", 1, std::nullopt},
      {"Homeless", 2, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectionCategoryName(db, c.name, c.os), c.category) << c.name << " under " << c.os;
}

}  // namespace
}  // namespace vardel
