// Classic log handles kept between jobs, and the registry the reader finds message files
// under.
#include "scanner/LogHandleCache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/sysinfo/SysInfo.h"
#include "tests/support/FileLimit.h"
#include "tests/support/ScanSite.h"

namespace vardel {
namespace {

// Tests LogHandleCache against the test site. SetUp writes a marker naming each computer into that
// computer's registry, so Owner can tell whose registry a root handle opened, and writes ten
// System records on SRV1. GetCachedLogHandles returns an entry index that stays the same for a
// computer and log matched without case, and Opens counts real opens, so the tests can see reuse,
// reopening after a clear or after CloseCachedHandles, table growth and a bounded number of open
// handles under a lowered open-file limit. Version writes CurrentVersion and ProductName under the
// Windows version key, which ChooseLogRegistry compares between the scanning host and the target.
void Version(std::string_view computer, std::string_view version, std::string_view product = "Windows") {
  platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, platform::kWindowsVersionKey, "CurrentVersion", version);
  platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, platform::kWindowsVersionKey, "ProductName", product);
}

class LogHandleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string_view computer : {"SCANHOST", "SRV1"})
      platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Marker", "Who", computer);
    // Ten records make the log's next record number 11, which is the RecordMark the first test
    // expects.
    for (int i = 0; i < 10; ++i) site.Record("SRV1", "System", "Disk", 4, 1, {"x"});
  }
  /// Whose registry a root handle is.
  std::string Owner(platform::HKEY root) {
    // Reads back the marker SetUp wrote under the given root, so the result is the name of the
    // computer whose registry that root opened.
    return Reghack::DeNullString(registry.GetRemoteKeyValue("SOFTWARE\\Marker", "Who", root));
  }
  scan_test::ScanSite site;
  Reghack registry;
  platform::NetAdminControl netApi;
  // SCANHOST is the cache's own computer, which ThisComputerUsesItsOwnRegistry depends on.
  LogHandleCache cache{registry, netApi, "SCANHOST"};
};

TEST_F(LogHandleCacheTest, ReusesHandlesUntilTheLogIsCleared) {
  // The first log asked for is given entry 1.
  std::size_t first = cache.GetCachedLogHandles("SRV1", "System");
  EXPECT_EQ(first, 1u);
  EXPECT_NE(cache.Entry(first).EventLogHandle, 0u);
  EXPECT_EQ(cache.Entry(first).RecordMark, 11);
  // Computer and log names are matched without case, and a hit opens nothing, so Opens stays at 1.
  EXPECT_EQ(cache.GetCachedLogHandles("srv1", "SYSTEM"), first);
  EXPECT_EQ(cache.Opens(), 1);

  // Cleared: the next record number falls from 11 to 0, more than 5.
  platform::EventLogHandle log = platform::OpenEventLog("\\\\SRV1", "System");
  ASSERT_TRUE(platform::ClearEventLog(log, ""));
  platform::CloseEventLog(log);
  // The cleared log keeps its entry index and is reopened, which adds one open.
  EXPECT_EQ(cache.GetCachedLogHandles("SRV1", "System"), first);
  EXPECT_EQ(cache.Opens(), 2);
  // The mark follows the reopened log, which is now empty.
  EXPECT_EQ(cache.Entry(first).RecordMark, 0);

  // A handle that no longer serves is opened again in place.
  cache.CloseCachedHandles();
  EXPECT_EQ(cache.GetCachedLogHandles("SRV1", "System"), first);
  EXPECT_EQ(cache.Opens(), 3);
  EXPECT_EQ(cache.Count(), 1u);
}

TEST_F(LogHandleCacheTest, ThisComputerUsesItsOwnRegistry) {
  std::size_t entry = cache.GetCachedLogHandles("scanhost", "Application");
  EXPECT_TRUE(cache.Entry(entry).SameRemotePlatform);
  EXPECT_EQ(Owner(cache.Entry(entry).RegistryHandle), "SCANHOST");
}

TEST_F(LogHandleCacheTest, TableDoublesWhenFull) {
  // 1000 distinct log names fill the table to its starting bound of 1000.
  for (int i = 0; i < 1000; ++i) cache.GetCachedLogHandles("SRV9", "Log" + std::to_string(i));
  EXPECT_EQ(cache.UpperBound(), 1000u);
  // The 1001st entry finds the table full and doubles the bound from 1000 to 2000.
  cache.GetCachedLogHandles("SRV9", "Log1000");
  EXPECT_EQ(cache.UpperBound(), 2000u);
  EXPECT_EQ(cache.Count(), 1001u);
  // Closes whatever handles these entries hold before the fixture goes.
  cache.CloseCachedHandles();
}

// An engine that scans more logs than it may open files keeps a bounded number of them
// open and opens the others for their job, so every job has its handles.
TEST_F(LogHandleCacheTest, KeepsABoundedNumberOfLogsOpenUnderAnOpenFileLimit) {
  constexpr int kLogs = 300;
  // One record per log, so each log's next record number is 2.
  for (int i = 0; i < kLogs; ++i) site.Record("SRV1", "Log" + std::to_string(i), "Disk", 4, 1, {"x"});
  auto openFiles = [] {
    std::size_t files = 0;
    // Counts this process's open descriptors.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++files;
    return files;
  };
  const std::size_t before = openFiles();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Room for the kept logs, a job's own and a few registry files; not for one file a log.
  lowered.rlim_cur = before + LogHandleCache::kOpenHandlesKept + 32;
  // Guards the test's premise: if the limit allowed one file per log, bounding would not be
  // exercised.
  ASSERT_LT(lowered.rlim_cur, before + kLogs);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The destructor puts the saved limit back even when an ASSERT below leaves the test early.
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  // Three rounds over 300 logs, so logs dropped from the open set in one round must be opened
  // again in the next and still give a live handle and the right mark.
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < kLogs; ++i) {
      const LogHandleEntry& entry = cache.Entry(cache.GetCachedLogHandles("SRV1", "Log" + std::to_string(i)));
      ASSERT_NE(entry.EventLogHandle, 0u) << "round " << round << ", log " << i << ": " << entry.OpenError;
      EXPECT_EQ(entry.RecordMark, 2) << "round " << round << ", log " << i;
    }
  }
  EXPECT_EQ(cache.Count(), static_cast<std::size_t>(kLogs));
  // The kept handles plus at most one more.
  EXPECT_LE(cache.OpenEntries(), LogHandleCache::kOpenHandlesKept + 1);
  EXPECT_LT(openFiles(), lowered.rlim_cur);
  // The logs kept open are found again without opening them.
  const int opens = cache.Opens();
  // Log299 was the last log used, so it is among those kept open.
  cache.GetCachedLogHandles("SRV1", "Log299");
  EXPECT_EQ(cache.Opens(), opens);
  cache.CloseCachedHandles();
  // Closing leaves no entry open.
  EXPECT_EQ(cache.OpenEntries(), 0u);
}

TEST_F(LogHandleCacheTest, ALogThatCannotBeOpenedKeepsItsReason) {
  // While the helper holds every descriptor, the open fails and the entry keeps
  // ERROR_TOO_MANY_OPEN_FILES instead of a handle.
  EXPECT_TRUE(testing_support::WithoutFreeFileDescriptors([this] {
    const LogHandleEntry& entry = cache.Entry(cache.GetCachedLogHandles("SRV1", "System"));
    return entry.EventLogHandle == 0 && entry.OpenError == platform::ERROR_TOO_MANY_OPEN_FILES;
  }));
  // With descriptors free again, the same lookup opens the log and resets the error to
  // ERROR_SUCCESS.
  const LogHandleEntry& entry = cache.Entry(cache.GetCachedLogHandles("SRV1", "System"));
  EXPECT_NE(entry.EventLogHandle, 0u);
  EXPECT_EQ(entry.OpenError, platform::ERROR_SUCCESS);
}

// The cases show the rule: an unknown target version, different versions, version 5.0, or 5.2 with
// different product names (compared without case) give false and a root on the target, except with
// no target version, where the root is local; equal 5.1 or 5.2, or two 6.x versions, give true,
// with the Security log (named in any case) read through the local registry and other logs through
// the target's.
TEST_F(LogHandleCacheTest, ChooseLogRegistryByVersions) {
  struct Case {
    const char* local;
    const char* target;  // nullptr: no version to learn
    const char* localProduct;
    const char* targetProduct;
    const char* log;
    bool same;
    const char* owner;
  } cases[] = {
      {"5.1", nullptr, "XP", "XP", "System", false, "SCANHOST"},
      {"5.1", "6.0", "XP", "Vista", "System", false, "SRV1"},
      {"6.0", "6.1", "Vista", "7", "Security", true, "SCANHOST"},
      {"6.0", "6.1", "Vista", "7", "System", true, "SRV1"},
      {"5.1", "5.1", "XP", "XP", "security", true, "SCANHOST"},
      {"5.1", "5.1", "XP", "XP", "Application", true, "SRV1"},
      {"5.2", "5.2", "Server 2003", "SERVER 2003", "Security", true, "SCANHOST"},
      {"5.2", "5.2", "Server 2003", "SERVER 2003", "System", true, "SRV1"},
      {"5.2", "5.2", "Server 2003", "XP x64", "Security", false, "SRV1"},
      {"5.0", "5.0", "2000", "2000", "Security", false, "SRV1"},
      {"5.1", "5.2", "XP", "Server 2003", "Security", false, "SRV1"},
  };
  for (const Case& c : cases) {
    // Each case rewrites both computers' versions, so no case depends on the one before.
    Version("SCANHOST", c.local, c.localProduct);
    // Without a target version, CurrentVersion is set empty.
    if (c.target)
      Version("SRV1", c.target, c.targetProduct);
    else
      platform::RegSetText("SRV1", platform::HKEY_LOCAL_MACHINE, platform::kWindowsVersionKey, "CurrentVersion", "");
    platform::HKEY root = 0;
    // Returns whether the two platforms count as the same and sets root to the registry chosen for
    // the log's message files.
    EXPECT_EQ(cache.ChooseLogRegistry("\\\\SRV1", c.log, root), c.same) << c.local << " " << c.log;
    EXPECT_EQ(Owner(root), c.owner) << c.local << " " << (c.target ? c.target : "-") << " " << c.log;
    // Each chosen root is closed so the cases do not leave keys open.
    registry.CloseKeyHandle(root);
  }
}

}  // namespace
}  // namespace vardel
