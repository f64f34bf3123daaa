#include "service/LogHandles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "tests/support/FileLimit.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

using namespace vardel;

namespace {
// Makes the computer and writes one record into its log.
void WriteOneRecord(const char* computer, const char* log, const testing_support::TempSite& site) {
  site.AddComputer(computer);
  platform::EventRecord record;
  record.source = "Test";
  ASSERT_EQ(platform::WriteEventRecord(computer, log, record), 0u);
}
}  // namespace

TEST(LogHandlesTest, NamesAndBackslashes) {
  EXPECT_EQ(LogName(1), "Application");
  EXPECT_EQ(LogName(6), "File Replication Service");
  EXPECT_EQ(LogName(0), "");
  EXPECT_EQ(LogName(7), "");
  EXPECT_EQ(StripBackslashes("\\\\SRV1"), "SRV1");
  EXPECT_EQ(StripBackslashes("SRV1"), "SRV1");
  EXPECT_EQ(StripBackslashes("\\SRV1"), "\\SRV1");
  EXPECT_EQ(StripBackslashes("\\\\"), "");
}

TEST(LogHandlesTest, VersionsOfWatchedComputers) {
  testing_support::TempSite site;
  site.AddComputer("OLD");
  site.AddComputer("NEW");
  ASSERT_EQ(platform::RegSetText("OLD", platform::HKEY_LOCAL_MACHINE,
                                 "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "5.2"),
            0);
  ASSERT_EQ(platform::RegSetText("NEW", platform::HKEY_LOCAL_MACHINE,
                                 "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.1"),
            0);
  EXPECT_EQ(GetRemoteOSMajor("OLD"), 5);
  EXPECT_EQ(GetRemoteOSMajor("\\\\NEW"), 6);
  EXPECT_EQ(QueryServerVersion("\\\\NEW").minor, 1);
  EXPECT_EQ(GetRemoteOSMajor("GONE"), 0);
}

TEST(LogHandlesTest, ClassicHandlesWithoutAndWithTheCache) {
  testing_support::TempSite site;
  WriteOneRecord("SRV1", "System", site);

  LogHandles plain(nullptr, false, false);
  std::int32_t channel = 0;
  std::uint32_t handle = plain.OpenLogHandle("\\\\SRV1", 2, 6, &channel);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(channel, 0);
  platform::DWORD count = 0;
  EXPECT_TRUE(platform::GetNumberOfEventLogRecords(handle, &count));
  EXPECT_EQ(count, 1u);
  plain.CloseRowHandles(false, handle, channel);
  EXPECT_FALSE(platform::GetNumberOfEventLogRecords(handle, &count));
  EXPECT_EQ(plain.OpenLogHandle("\\\\GONE", 2, 5, &channel), 0u);
  EXPECT_TRUE(plain.Cache().empty());

  LogHandles cached(nullptr, true, false);
  std::uint32_t first = cached.OpenLogHandle("\\\\SRV1", 2, 5, nullptr);
  EXPECT_EQ(cached.OpenLogHandle("\\\\SRV1", 2, 5, nullptr), first);
  EXPECT_NE(cached.OpenLogHandle("\\\\srv1", 2, 5, nullptr), first);  // case counts: a second entry
  EXPECT_EQ(cached.Cache().size(), 2u);
  // A handle that stopped working is opened again in the same call.
  platform::CloseEventLog(first);
  std::uint32_t again = cached.OpenLogHandle("\\\\SRV1", 2, 5, nullptr);
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(platform::GetNumberOfEventLogRecords(again, &count));
  cached.CloseLogHandles();
  EXPECT_FALSE(platform::GetNumberOfEventLogRecords(again, &count));
}

// The cache's entries double as the Part of the loop wants, but only a bounded number
// keep their files open between rows: a log beyond them is opened for its row and closed
// at the row's end, and does not push out a log asked for in the same round.
TEST(LogHandlesTest, TheCacheDoublesAndKeepsABoundedNumberOfHandlesOpen) {
  testing_support::TempSite site;
  constexpr int kLogs = 501;
  for (int i = 0; i < kLogs; ++i) site.AddComputer("C" + std::to_string(i));
  LogHandles cached(nullptr, true, false);
  platform::DWORD count = 0;
  std::vector<std::uint32_t> kept;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kLogs; ++i) {
      std::uint32_t handle = cached.OpenLogHandle("\\C" + std::to_string(i), 1, 5, nullptr);
      ASSERT_NE(handle, 0u) << i;
      EXPECT_TRUE(platform::GetNumberOfEventLogRecords(handle, &count)) << i;
      if (round == 0 && i < static_cast<int>(LogHandles::kOpenHandlesKept)) kept.push_back(handle);
      // The first logs keep the handles they were given; the others' serve their row.
      if (round > 0 && i < static_cast<int>(LogHandles::kOpenHandlesKept)) {
        EXPECT_EQ(handle, kept[i]) << i;
      }
      cached.CloseRowHandles(false, handle, 0);
      if (i >= static_cast<int>(LogHandles::kOpenHandlesKept)) {
        EXPECT_FALSE(platform::GetNumberOfEventLogRecords(handle, &count)) << i;
      }
    }
    EXPECT_EQ(cached.OpenHandles(), LogHandles::kOpenHandlesKept);
  }
  EXPECT_EQ(cached.Cache().size(), static_cast<std::size_t>(kLogs));
  EXPECT_EQ(cached.CacheCapacity(), 1000u);
  // Logs no longer asked for (their rows were deleted) give their places to others.
  for (int i = 0; i < kLogs; ++i) {
    if (i % 2 == 0) continue;
    std::uint32_t handle = cached.OpenLogHandle("\\C" + std::to_string(i), 1, 5, nullptr);
    cached.CloseRowHandles(false, handle, 0);
  }
  std::size_t open = 0;
  for (std::size_t i = 0; i < cached.Cache().size(); ++i) {
    if (cached.Cache()[i].LogHandle == 0) continue;
    ++open;
    EXPECT_EQ(i % 2, 1u) << i;
  }
  EXPECT_EQ(open, LogHandles::kOpenHandlesKept);
  cached.CloseLogHandles();
  EXPECT_EQ(cached.OpenHandles(), 0u);
  EXPECT_FALSE(platform::GetNumberOfEventLogRecords(kept[0], &count));
}

// A computer's version is asked again only when its registry has changed.
TEST(LogHandlesTest, AVersionIsAskedAgainOnceTheComputersRegistryChanged) {
  testing_support::TempSite site;
  site.AddComputer("SRV1");
  constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_EQ(platform::RegSetText("SRV1", platform::HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "5.2"), 0);
  LogHandles handles(nullptr, true, false);
  EXPECT_EQ(handles.RemoteOSMajor("SRV1"), 5);
  EXPECT_EQ(handles.RemoteOSMajor("srv1"), 5);
  ASSERT_EQ(platform::RegSetText("SRV1", platform::HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "10.0"), 0);
  EXPECT_EQ(handles.RemoteOSMajor("SRV1"), 10);
  EXPECT_EQ(handles.RemoteOSMajor("GONE"), 0);
}

// A log that cannot be opened for want of file descriptors gives no handle and says so
// with its real error, which the loop puts in its report.
TEST(LogHandlesTest, NoFreeFileDescriptorIsTheOpenError) {
  testing_support::TempSite site;
  WriteOneRecord("SRV1", "System", site);
  for (bool cached : {false, true}) {
    EXPECT_TRUE(testing_support::WithoutFreeFileDescriptors([cached] {
      LogHandles handles(nullptr, cached, false);
      std::int32_t channel = 0;
      return handles.OpenLogHandle("\\\\SRV1", 2, 5, &channel) == 0 &&
             handles.LastOpenError() == platform::ERROR_TOO_MANY_OPEN_FILES;
    })) << cached;
  }
}

// A classic log that has not changed since its last reading is answered without being
// opened, so also where no file can be opened; one just written, or written since, is
// opened and asked again.
TEST(LogHandlesTest, AnUnchangedClassicLogIsAnsweredWithoutOpeningIt) {
  testing_support::TempSite site;
  WriteOneRecord("SRV1", "System", site);
  LogHandles handles(nullptr, false, false);
  // Asked where no file can be opened: answered with count records, or (0) not opened.
  auto unopened = [&handles](platform::DWORD wantCount) {
    return testing_support::WithoutFreeFileDescriptors([&handles, wantCount] {
      platform::DWORD oldest = 0, count = 0;
      const bool answered = handles.ClassicLogRecords("\\\\SRV1", 2, &oldest, &count);
      if (wantCount == 0) return !answered && handles.LastOpenError() == platform::ERROR_TOO_MANY_OPEN_FILES;
      return answered && oldest == 1 && count == wantCount;
    });
  };
  platform::DWORD oldest = 0, count = 0;
  ASSERT_TRUE(handles.ClassicLogRecords("\\\\SRV1", 2, &oldest, &count));
  EXPECT_EQ(oldest, 1u);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(unopened(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_TRUE(handles.ClassicLogRecords("\\\\SRV1", 2, &oldest, &count));
  EXPECT_TRUE(unopened(1));
  WriteOneRecord("SRV1", "System", site);
  EXPECT_TRUE(unopened(0));
  ASSERT_TRUE(handles.ClassicLogRecords("\\\\SRV1", 2, &oldest, &count));
  EXPECT_EQ(count, 2u);
}

TEST(LogHandlesTest, SkippedLogWarningOncePerComputer) {
  std::vector<std::string> written;
  SkippedLogReporter reporter([&](const std::string& text, std::int16_t) { written.push_back(text); });
  auto message = [](const char* log, const char* computer) {
    return std::string("The ") + log + " log on " + computer +
           " was NOT scanned, because it is running Microsoft Vista or later.  To monitor this log, please install "
           "Vardel on a Windows Vista or later operating system.";
  };
  reporter.ReportSkippedLog(2, message("Application", "VISTA1"), "VISTA1");
  reporter.ReportSkippedLog(2, message("System", "VISTA1"), "vista1");
  reporter.ReportSkippedLog(2, message("System", "VISTA2"), "VISTA2");
  reporter.ReportSkippedLog(2, message("Security", "VISTA3"), "VISTA3");
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], message("Application", "VISTA1"));
  EXPECT_EQ(written[2], message("Security", "VISTA3"));
}

// A channel log whose file does not open: the row gets no handle, and the channel's
// configuration handle opened on the way is not left for a caller that will not close it.
TEST(LogHandlesTest, AChannelLogThatDoesNotOpenLeavesNoHandleBehind) {
  testing_support::TempSite site;
  site.AddComputer("VISTA1");
  // The channel is configured on the computer; its file is damaged beyond its signature.
  ASSERT_EQ(platform::RegSetDword("VISTA1", platform::HKEY_LOCAL_MACHINE,
                                  "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", "MaxSize", 1u << 20),
            0);
  std::filesystem::create_directories(site.root() / "hosts" / "VISTA1" / "logs");
  std::ofstream(site.root() / "hosts" / "VISTA1" / "logs" / "Application.evtx", std::ios::binary)
      << std::string("ElfFile\0", 8) << std::string(4088, '\x5a');
  const std::string bin = VARDEL_BINARY_DIR;
  auto registered =
      vardel::site::testing::RunProgram(bin + "/bin/vardel-regsvr", {"/s", bin + "/lib/VardelChannels.so"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  ChannelReader reader;
  ASSERT_TRUE(reader.Create());
  std::int32_t config = reader.GetChannelConfigHandle("VISTA1", "Application");
  ASSERT_NE(config, 0);
  reader.CloseChannelConfigHandle(config);
  for (bool cached : {false, true}) {
    LogHandles handles(&reader, cached, true);
    std::int32_t channel = -1;
    EXPECT_EQ(handles.OpenLogHandle("\\\\VISTA1", 1, 10, &channel), 0u) << cached;
    EXPECT_EQ(channel, 0) << cached;
    handles.CloseLogHandles();
  }
}
