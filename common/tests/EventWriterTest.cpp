/*
 * Checks the event writer against the Application log records that the test site collects. It
 * covers which type numbers become Windows error, warning and information events and which write
 * nothing, and what every record carries. It also covers the source used when none is given, and
 * how the registered message file renders a record's description.
 */
#include "common/EventWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/msgfile/MessageFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/TempSite.h"

using namespace platform;

using testing_support::ApplicationRecords;

// Types 1, 2 and 3 return 1 and write their event type; 0, 4 and -1 return 0 and write nothing.
TEST(EventWriterTest, TypesMapToWindowsEventTypesAndOthersWriteNothing) {
  testing_support::TempSite site;
  vardel::EventWriter writer;
  struct Case {
    std::int16_t type;
    std::int16_t result;
    WORD written;
  } cases[] = {
      {1, 1, EVENTLOG_ERROR_TYPE},
      {2, 1, EVENTLOG_WARNING_TYPE},
      {3, 1, EVENTLOG_INFORMATION_TYPE},
      {0, 0, 0},
      {4, 0, 0},
      {-1, 0, 0},
  };
  // Only the written types are collected, so record i lines up with the i-th accepted case.
  std::vector<WORD> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(writer.WriteEvent("type " + std::to_string(c.type), c.type, "Vardel Service"), c.result) << c.type;
    if (c.result) expected.push_back(c.written);
  }
  auto records = ApplicationRecords();
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].eventType, expected[i]);
    // Every record has event id 1, category 0, no user SID and exactly one insertion string,
    // whatever its type.
    EXPECT_EQ(records[i].eventId, 1u);
    EXPECT_EQ(records[i].eventCategory, 0);
    EXPECT_EQ(records[i].source, "Vardel Service");
    EXPECT_TRUE(records[i].sid.empty());
    ASSERT_EQ(records[i].strings.size(), 1u);
  }
  // records[2] is the type 3 case, since the refused types all come after the three accepted ones.
  EXPECT_EQ(records[2].strings[0], "type 3");
}

TEST(EventWriterTest, EmptyTextAndTheProgramsOwnNameAsSource) {
  testing_support::TempSite site;
  vardel::EventWriter writer;
  const std::int16_t information = 3;
  EXPECT_EQ(writer.WriteEvent("", information), 1);
  auto records = ApplicationRecords();
  ASSERT_EQ(records.size(), 1u);
  // With no source argument, the source is the program's short invocation name (the glibc
  // variable).
  EXPECT_EQ(records[0].source, program_invocation_short_name);
  EXPECT_EQ(records[0].strings, std::vector<std::string>{""});
  // Even an empty text is stored as one insertion string, and the record's data is a single zero
  // byte.
  EXPECT_EQ(records[0].data, std::vector<std::uint8_t>{0});
}

// The registered message file turns the record into its text alone.
TEST(EventWriterTest, RegisteredMessageFileShowsTheTextAsTheDescription) {
  testing_support::TempSite site;
  const std::string bin = std::string(VARDEL_BINARY_DIR) + "/bin";
  ASSERT_EQ(vardel::RegisterVardelServiceSource(bin), 0);
  // 7 is the error, warning and information flags (1, 2, 4) combined, the three types the writer
  // produces.
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application") + "\\Vardel Service", "TypesSupported"), 7u);
  vardel::EventWriter writer;
  ASSERT_EQ(writer.WriteEvent("Could not open the database", 1, "Vardel Service"), 1);
  auto records = ApplicationRecords();
  ASSERT_EQ(records.size(), 1u);

  auto files = SourceMessageFiles("", "Application", "Vardel Service", "EventMessageFile");
  ASSERT_EQ(files.size(), 1u);
  // The source's message file is vardelkeeper.exe from the build's bin folder.
  EXPECT_EQ(files[0].filename(), "vardelkeeper.exe");
  HMODULE module = LoadLibraryEx(files[0].string(), LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::string text;
  ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                              FORMAT_MESSAGE_ALLOCATE_BUFFER,
                          module, records[0].eventId, LANG_USER_DEFAULT, text, 0, records[0].strings),
            0u);
  // Message id 1 renders as the insertion string followed by two spaces and CRLF; the exact
  // trailing text is pinned here.
  EXPECT_EQ(text, "Could not open the database  \r\n");
  FreeLibrary(module);
}
