// The first-run state and the event source it registers, with the message file the
// build places beside the programs.
#include "admin/core/FirstRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/EventWriter.h"
#include "config/Settings.h"
#include "platform/eventlog/EventLog.h"
#include "platform/msgfile/MessageFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

using platform::HKEY_LOCAL_MACHINE;

// The build places vardelkeeper.exe, which serves as the message file, in this folder beside the
// other programs.
const std::filesystem::path kProgramFolder = std::filesystem::path(VARDEL_BINARY_DIR) / "bin";

// The service's event source key sits below the Application log's key.
std::string SourceKey() { return platform::EventLogKey("Application") + "\\Vardel Service"; }

TEST(FirstRunTest, RegistersTheSourceWithTheMessageFileBesideThePrograms) {
  testing_support::TempSite site;
  Reghack registry;
  // Before registration the source has no message file. DeNullString turns the value read back
  // into plain text before the emptiness check.
  ASSERT_TRUE(Reghack::DeNullString(registry.GetKeyValue(kServiceEventSourceKey, "EventMessageFile")).empty());

  RegisterServiceEventSource(registry, kProgramFolder);

  const std::string messageFile = platform::RegGetText("", HKEY_LOCAL_MACHINE, SourceKey(), "EventMessageFile");
  // The registered path is the program folder joined with vardelkeeper.exe, and that file must
  // exist. TypesSupported becomes 7.
  EXPECT_EQ(messageFile, (kProgramFolder / "vardelkeeper.exe").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(messageFile)) << messageFile;
  EXPECT_EQ(platform::RegGetDword("", HKEY_LOCAL_MACHINE, SourceKey(), "TypesSupported"), 7u);

  // A record written under the source reads as its text through the registered file.
  ASSERT_EQ(EventWriter().WriteEvent("Could not open the database", 1, "Vardel Service"), 1);
  const std::vector<platform::EventRecord> records = testing_support::ApplicationRecords();
  ASSERT_FALSE(records.empty());
  const platform::EventRecord* record = &records.front();
  // The message file is found again through the registration, and exactly one must be listed.
  auto files = platform::SourceMessageFiles("", "Application", "Vardel Service", "EventMessageFile");
  ASSERT_EQ(files.size(), 1u);
  // The file is loaded only as data for message lookup and is freed at the end of the test.
  platform::HMODULE module = platform::LoadLibraryEx(files[0].string(), platform::LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::string text;
  // The record's strings fill the message's inserts. With the allocate flag, the returned count of
  // characters must be above zero.
  EXPECT_GT(platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_HMODULE | platform::FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                        platform::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    module, record->eventId, platform::LANG_USER_DEFAULT, text, 0, record->strings),
            0u);
  // The text ends with the two spaces and the CR LF that the message file supplies after the
  // insert.
  EXPECT_EQ(text, "Could not open the database  \r\n");
  platform::FreeLibrary(module);
}

// Old values planted beforehand, a different path and TypesSupported 3, are both replaced rather
// than kept.
TEST(FirstRunTest, AnExistingRegistrationIsRewritten) {
  testing_support::TempSite site;
  ASSERT_EQ(platform::RegSetText("", HKEY_LOCAL_MACHINE, SourceKey(), "EventMessageFile", "C:\\Old\\vardelkeeper.exe"),
            0);
  ASSERT_EQ(platform::RegSetDword("", HKEY_LOCAL_MACHINE, SourceKey(), "TypesSupported", 3), 0);
  Reghack registry;
  RegisterServiceEventSource(registry, kProgramFolder);
  EXPECT_EQ(platform::RegGetText("", HKEY_LOCAL_MACHINE, SourceKey(), "EventMessageFile"),
            (kProgramFolder / "vardelkeeper.exe").string());
  EXPECT_EQ(platform::RegGetDword("", HKEY_LOCAL_MACHINE, SourceKey(), "TypesSupported"), 7u);
}

TEST(FirstRunTest, DoneOnlyWhenCreatedReadsOne) {
  testing_support::TempSite site;
  Reghack registry;
  // CreateNewKey returns 1 when the settings key is made.
  ASSERT_EQ(registry.CreateNewKey(kSettingsKey, HKEY_LOCAL_MACHINE), 1);
  EXPECT_FALSE(FirstRunDone(registry)) << "absent";
  struct Case {
    const char* created;
    bool done;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"11", false}, {" 1", false}};
  for (const auto& c : cases) {
    registry.SetKeyValue(kSettingsKey, "Created", c.created, platform::REG_SZ);
    EXPECT_EQ(FirstRunDone(registry), c.done) << "\"" << c.created << "\"";
  }
}

}  // namespace
}  // namespace vardel
