// The one-time update on the shipped database: only when the third operating-system row
// is missing, all lines or none, the file kept unless applied, failures in the log.
#include "admin/core/ConfigUpdate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/tests/ShippedDatabaseSite.h"
#include "platform/eventlog/EventLog.h"
#include "tests/support/ApplicationLog.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;

const std::string kVistaRow = "INSERT INTO OSTypes VALUES (3, 'Windows Vista/Windows Server 2008')";
const std::string kCategoryRow =
    "INSERT INTO AlarmCategories ([Index], [Name], OS, LogType) VALUES ('Vista Checks_3', 'Vista Checks', 3, 1)";

using testing_support::ApplicationRecords;

// The site fixture supplies db_, site_, Run and Count. Each test keeps its update file in a
// program folder under the site root.
class ConfigUpdateTest : public ShippedDatabaseSite {
 protected:
  void SetUp() override {
    ShippedDatabaseSite::SetUp();
    folder_ = site_.root() / "program";
    fs::create_directories(folder_);
  }

  /// A database as it shipped before the third operating-system row.
  void WithoutVistaRow() { Run("DELETE FROM OSTypes WHERE [Index] = 3"); }

  // Binary mode writes "\r\n" byte for byte, so FileText can compare the file exactly with what
  // was written.
  void WriteFile(const std::string& text) { std::ofstream(File(), std::ios::binary) << text; }
  fs::path File() const { return folder_ / "configupdate01.dat"; }
  std::string FileText() const {
    std::ifstream in(File(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  long VistaRows() { return Count("SELECT * FROM OSTypes WHERE [Index] = 3"); }
  long CategoryRows() { return Count("SELECT * FROM AlarmCategories WHERE [Index] = 'Vista Checks_3'"); }

  fs::path folder_;
};

// With the third row present the file is not applied: its category row stays absent and the text
// is unchanged.
TEST_F(ConfigUpdateTest, ADatabaseWithTheRowLeavesTheFileUnread) {
  const std::string text = kCategoryRow + "\r\n";
  WriteFile(text);
  auto outcome = ApplyConfigUpdate(db_, folder_);
  EXPECT_EQ(outcome.result, ConfigUpdateResult::NotNeeded);
  EXPECT_EQ(FileText(), text);
  EXPECT_EQ(CategoryRows(), 0);
}

// The second case uses bare LF and no final line end. Both cases must give the same rows.
TEST_F(ConfigUpdateTest, AllLinesAppliedThenTheFileDeleted) {
  WithoutVistaRow();
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", kVistaRow + "\r\n" + kCategoryRow + "\r\n"},
      {"LF, no last line end", kVistaRow + "\n" + kCategoryRow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.text);
    auto outcome = ApplyConfigUpdate(db_, folder_);
    EXPECT_EQ(outcome.result, ConfigUpdateResult::Applied) << outcome.error;
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(VistaRows(), 1);
    EXPECT_EQ(CategoryRows(), 1);
    // Applied once: the next start finds the row and does nothing.
    EXPECT_EQ(ApplyConfigUpdate(db_, folder_).result, ConfigUpdateResult::NotNeeded);
    // Both rows are removed again so that each case starts from the same database.
    WithoutVistaRow();
    Run("DELETE FROM AlarmCategories WHERE [Index] = 'Vista Checks_3'");
  }
  // A successful update writes nothing to the application log.
  EXPECT_TRUE(ApplicationRecords().empty());
}

TEST_F(ConfigUpdateTest, AMissingFileChangesNothing) {
  WithoutVistaRow();
  EXPECT_EQ(ApplyConfigUpdate(db_, folder_).result, ConfigUpdateResult::NoFile);
  EXPECT_EQ(VistaRows(), 0);
}

// Each bad line is tried first and then last, after two good lines. The last position shows that
// every line is checked before any runs, since the good lines leave no rows. The empty line shows
// that a blank line in the middle is refused, while a final "\r\n" is not.
TEST_F(ConfigUpdateTest, AShortOrForeignLineAnywhereRefusesTheWholeUpdate) {
  WithoutVistaRow();
  const std::string cases[] = {
      "INSERT x",                                                       // shorter than 10 characters
      "insert into OSTypes VALUES (4, 'Windows 7')",                    // case matters
      "UPDATE OSTypes SET OSName = 'Windows' WHERE [Index] = 1",        // not an insert
      "",                                                               // an empty line
      " INSERT INTO OSTypes VALUES (4, 'Windows 7')",                   // not at the start
  };
  for (const std::string& bad : cases) {
    for (bool last : {false, true}) {
      SCOPED_TRACE("\"" + bad + (last ? "\" last" : "\" first"));
      const std::string text =
          last ? kVistaRow + "\r\n" + kCategoryRow + "\r\n" + bad + "\r\n" : bad + "\r\n" + kVistaRow + "\r\n";
      WriteFile(text);
      auto outcome = ApplyConfigUpdate(db_, folder_);
      EXPECT_EQ(outcome.result, ConfigUpdateResult::Refused);
      EXPECT_EQ(outcome.line, bad);
      EXPECT_EQ(FileText(), text);
      EXPECT_EQ(VistaRows(), 0);
      EXPECT_EQ(CategoryRows(), 0);
    }
  }
  EXPECT_TRUE(ApplicationRecords().empty());
}

TEST_F(ConfigUpdateTest, AFailingStatementAppliesNothingKeepsTheFileAndIsLogged) {
  WithoutVistaRow();
  struct Case {
    const char* name;
    std::string failing;
  } cases[] = {
      {"unknown table", "INSERT INTO NoSuchTable VALUES (1)"},
      {"duplicate key", "INSERT INTO OSTypes VALUES (1, 'Windows NT 4.0')"},
      {"a second statement behind", "INSERT INTO OSTypes VALUES (4, 'Windows 7'); DELETE FROM OSTypes"},
  };
  // Records are not cleared between cases, so the expected count grows by one per case.
  std::size_t logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The failing line sits between two good ones. The good line before it must be undone, so
    // VistaRows stays 0.
    const std::string text = kVistaRow + "\r\n" + c.failing + "\r\n" + kCategoryRow + "\r\n";
    WriteFile(text);
    auto outcome = ApplyConfigUpdate(db_, folder_);
    EXPECT_EQ(outcome.result, ConfigUpdateResult::Failed);
    EXPECT_EQ(outcome.line, c.failing);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(FileText(), text);
    EXPECT_EQ(VistaRows(), 0);
    EXPECT_EQ(CategoryRows(), 0);

    auto records = ApplicationRecords();
    ASSERT_EQ(records.size(), ++logged);
    const platform::EventRecord& record = records.back();
    EXPECT_EQ(record.source, "Vardel Service");
    EXPECT_EQ(record.eventType, platform::EVENTLOG_ERROR_TYPE);
    ASSERT_EQ(record.strings.size(), 1u);
    // The single message must name the file, the failing line and the database's error text.
    EXPECT_NE(record.strings[0].find("configupdate01.dat"), std::string::npos) << record.strings[0];
    EXPECT_NE(record.strings[0].find(c.failing), std::string::npos) << record.strings[0];
    EXPECT_NE(record.strings[0].find(outcome.error), std::string::npos) << record.strings[0];
  }
  // Once the file is mended, the next start applies it.
  WriteFile(kVistaRow + "\r\n" + kCategoryRow + "\r\n");
  // A failed update leaves the file in place, so the next start can apply the mended file.
  EXPECT_EQ(ApplyConfigUpdate(db_, folder_).result, ConfigUpdateResult::Applied);
  EXPECT_EQ(VistaRows(), 1);
  EXPECT_EQ(CategoryRows(), 1);
}

// A connection that was never opened fails before any line is read: no line is named, the file
// stays and nothing is logged.
TEST_F(ConfigUpdateTest, AClosedDatabaseTriesNothing) {
  WriteFile(kVistaRow + "\r\n");
  platform::ado::Connection closed;
  auto outcome = ApplyConfigUpdate(closed, folder_);
  EXPECT_EQ(outcome.result, ConfigUpdateResult::Failed);
  EXPECT_EQ(outcome.line, "");
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_TRUE(ApplicationRecords().empty());
}

}  // namespace
}  // namespace vardel
