// The event viewer on a temporary site: a computer's logs and their records, and the
// window listing them offscreen.
#include "tools/eventvwr/EventLogSource.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "platform/eventlog/EventLog.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"
#include "tools/eventvwr/frmEventViewer.h"

namespace vardel {
namespace {

// Writes through the platform event log, so the viewer reads files made by the real writer. An
// ASSERT failure here returns only from this helper, but it still fails the test.
void WriteRecord(const std::string& computer, const std::string& log, platform::WORD type, const std::string& text) {
  platform::EventRecord record;
  record.eventType = type;
  record.eventId = 1000;
  record.source = "Disk";
  record.strings = {text};
  ASSERT_EQ(platform::WriteEventRecord(computer, log, record), 0u);
}

TEST(EventLogSourceTest, ListsLogsAndReadsRecordsNewestFirst) {
  testing_support::TempSite site;
  site.AddComputer("SRV1");
  WriteRecord("SRV1", "Application", 1, "first");
  WriteRecord("SRV1", "Application", 2, "second");
  WriteRecord("SRV1", "System", 4, "boot");
  const auto logs = ListLogs("\\\\srv1");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].name, "Application");
  const ViewerRecords read = ReadLog(logs[0].file);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_TRUE(read.problems.empty());
  // Type 2 was written last, so it comes first as Warning, and type 1 follows as Error.
  EXPECT_EQ(read.records[0].type, "Warning");
  EXPECT_EQ(read.records[0].description, "second");
  EXPECT_EQ(read.records[1].type, "Error");
  EXPECT_TRUE(ListLogs("NOSUCHHOST").empty());
}

TEST(EventLogSourceTest, ReadsVistaFormatSamples) {
  const std::filesystem::path folder = std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << testing_support::MissingSampleLogs(folder);
  std::size_t records = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".evtx") continue;
    records += ReadLog(entry.path()).records.size();
    // Stops at the first file that yields records, since any readable sample is enough.
    if (records > 0) break;
  }
  EXPECT_GT(records, 0u);
}

TEST(EventLogSourceTest, WindowListsTheRecordsOfTheFirstLog) {
  // Set before QApplication is built, so the window needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static, because QApplication needs argc and argv to stay valid for its lifetime, and one
  // instance then serves every test in the process.
  static int argc = 1;
  static char name[] = "tools_eventvwr_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  testing_support::TempSite site;
  site.AddComputer("SRV1");
  WriteRecord("SRV1", "Application", 4, "<b>not markup</b>");
  frmEventViewer window("SRV1");
  EXPECT_EQ(window.findChild<QListWidget*>("lstLogs")->count(), 1);
  auto* table = window.findChild<QTableWidget*>("tblRecords");
  ASSERT_EQ(table->rowCount(), 1);
  // Markup in a description must reach the cell as literal text.
  EXPECT_EQ(table->item(0, 6)->text(), "<b>not markup</b>");
  frmEventViewer unknown("NOSUCHHOST");
  EXPECT_EQ(unknown.findChild<QLabel*>("lblStatus")->text(), "The computer NOSUCHHOST cannot be reached.");
}

}  // namespace
}  // namespace vardel
