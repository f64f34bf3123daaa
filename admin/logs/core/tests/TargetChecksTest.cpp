// The statistics lines and the live check of a watched log's computer: real echoes on
// loopback, and a computer made unreachable inside a network namespace of the test's own.
#include "admin/logs/core/TargetChecks.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "admin/logs/core/tests/LogSite.h"
#include "config/Reghack.h"
#include "platform/icmp/Icmp.h"

namespace vardel {
namespace {

// Each log's values sit under this key, opened in HKEY_LOCAL_MACHINE, named by the log's id
// followed by _LastCheck, _LastScan, _NumEvents or _ScanTime.
constexpr const char* kStatistics = "Software\\QuillonSoft\\Vardel\\Statistics";

class TargetChecksTest : public LogSite {
 protected:
  // Runs a check with pinging on, a 300 ms echo wait and the given major version, and returns
  // every reported line in order.
  std::vector<std::string> Check(const std::string& computer, const std::string& log, std::int32_t major) {
    std::vector<std::string> lines;
    TargetCheckOptions options;
    options.pingTest = true;
    options.echoTimeoutMs = 300;
    options.major = major;
    options.channelReader = channelReader_;
    options.line = [&](const std::string& text) { lines.push_back(text); };
    CheckTargetLines(computer, log, options);
    return lines;
  }

  // Probes whether this process may open an ICMP handle, closing it again at once.
  static bool CanPing() {
    platform::IcmpHandle h = platform::IcmpCreateFile();
    if (h == platform::INVALID_ICMP_HANDLE) return false;
    platform::IcmpCloseHandle(h);
    return true;
  }
};

TEST_F(TargetChecksTest, StatisticsLines) {
  Reghack registry;
  ASSERT_EQ(registry.CreateNewKey(kStatistics, platform::HKEY_LOCAL_MACHINE), 1);
  EXPECT_EQ(ScanStatisticsLines(registry, "OLDSRV2"), std::vector<std::string>{"No statistics found for this log."});

  // The parts of a stamp are split at underscores and shown with slashes and colons, minutes and
  // seconds padded: 15_4_9 shows as 15:04:09.
  registry.SetKeyValue(kStatistics, "OLDSRV2_LastCheck", RegValue("3_7_2008_15_4_9"), 1);
  registry.SetKeyValue(kStatistics, "OLDSRV2_LastScan", RegValue("3_7_2008_15_3_0"), 1);
  registry.SetKeyValue(kStatistics, "OLDSRV2_NumEvents", RegValue(1000), 4);
  // A scan time of 0 still gives a speed: 1000 events show as 1000.00 per second.
  registry.SetKeyValue(kStatistics, "OLDSRV2_ScanTime", RegValue(0), 4);
  EXPECT_EQ(ScanStatisticsLines(registry, "OLDSRV2"),
            (std::vector<std::string>{"The last check of this log occurred at: 3/7/2008 15:04:09",
                                      "The last scan of new entries in this log occurred at: 3/7/2008 15:03:00",
                                      "1000 event log entries were examined during the last scan.",
                                      "Scanning speed: 1000.00 events scanned per second."}));
  // Only one stamp: the other shows as not recorded.
  registry.SetKeyValue(kStatistics, "NEWSRV1_LastScan", RegValue("12_1_2026_8_0_0"), 1);
  EXPECT_EQ(ScanStatisticsLines(registry, "NEWSRV1")[0], "The last check of this log occurred at: (not recorded)");
  // With no event count stored, the speed is .00.
  EXPECT_EQ(ScanStatisticsLines(registry, "NEWSRV1")[3], "Scanning speed: .00 events scanned per second.");

  // Speeds show two decimals with no zero before the point below 1, and 12.345 shows as 12.35.
  const std::pair<double, const char*> speeds[] = {{0, ".00"}, {0.5, ".50"}, {12.345, "12.35"}, {99999, "99999.00"}};
  for (const auto& [value, text] : speeds) EXPECT_EQ(FormatEventsPerSecond(value), text) << value;
}

// With pingTest left at its default, the check reports this one line and nothing else.
TEST_F(TargetChecksTest, PingTestOffShowsOneLineAndAsksNothing) {
  std::vector<std::string> lines;
  TargetCheckOptions options;
  options.line = [&](const std::string& text) { lines.push_back(text); };
  CheckTargetLines("OLDSRV", "System", options);
  EXPECT_EQ(lines, std::vector<std::string>{"ICMP Echo (Ping) testing is disabled.  Therefore, no computer and log "
                                            "information will be displayed."});
}

TEST_F(TargetChecksTest, AnAnsweringComputerShowsItsProductAndRecords) {
  if (!CanPing()) GTEST_SKIP() << "this process may not send ICMP echoes (needs root or ping_group_range)";
  // The two records written here are all the log holds, as the expected count shows.
  for (int i = 0; i < 2; ++i) WriteRecord("OLDSRV", "System");
  auto lines = Check("OLDSRV", "System", 5);
  // The eight lines are the ping header, three replies from OLDSRV's address, a 100-dash rule, the
  // product, the record count and the oldest record's number.
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Pinging OLDSRV 3 times with 64 bytes of data...");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].rfind("Ping reply from 127.0.0.2, Response Time=", 0), 0u) << lines[i];
  EXPECT_EQ(lines[4], std::string(100, '-'));
  EXPECT_EQ(lines[5], "OLDSRV is running Windows Server 2003");
  EXPECT_EQ(lines[6], "The System log on OLDSRV contains 2 records.");
  EXPECT_EQ(lines[7], "Its oldest record is number 1.");

  // A name nobody knows is an error line, and nothing else is asked.
  auto unknown = Check("NOSUCHPC", "System", 0);
  // An unknown name gives the header, one error line and the summary, and no rule or product
  // lines.
  ASSERT_EQ(unknown.size(), 3u) << ::testing::PrintToString(unknown);
  EXPECT_EQ(unknown[1].rfind("Error during ping attempt: ", 0), 0u);
  EXPECT_EQ(unknown[2], "NOSUCHPC did not respond to 3 ping attempts.  The computer may be offline, or ICMP may be "
                        "disabled/blocked.");
}

// Runs work on a thread that has entered the network namespace name.
template <typename Work>
void InNamespace(const std::string& name, Work work) {
  // setns moves only the calling thread, so the work runs on a thread of its own and the test's
  // thread stays outside. A failed ASSERT returns from this lambda before work runs. The captured
  // references stay valid because join waits.
  std::thread thread([&] {
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
    close(fd);
    work();
  });
  thread.join();
}

TEST_F(TargetChecksTest, AnUnreachableComputerInsideANetworkNamespaceIsReportedOffline) {
  if (geteuid() != 0) GTEST_SKIP() << "creating a network namespace needs root";
  // The process id keeps this namespace's name apart from runs that happen at the same time.
  const std::string ns = "vardel-logs-" + std::to_string(getpid());
  ASSERT_EQ(Run({"/usr/sbin/ip", "netns", "add", ns}), 0);
  // Its destructor deletes the namespace on every way out of the test, failed ASSERTs included.
  struct Remove {
    std::string ns;
    ~Remove() { LogSite::Run({"/usr/sbin/ip", "netns", "delete", ns}); }
  } remove{ns};
  // Inside it only 127.0.0.1 and NEWSRV's 127.0.0.3 answer; OLDSRV's 127.0.0.2 is gone.
  ASSERT_EQ(Run({"/usr/sbin/ip", "netns", "exec", ns, "/usr/sbin/ip", "link", "set", "lo", "up"}), 0);
  // Deleting the local route for the whole loopback range, then adding back NEWSRV's single
  // address, is what leaves OLDSRV unanswered.
  ASSERT_EQ(Run({"/usr/sbin/ip", "netns", "exec", ns, "/usr/sbin/ip", "route", "del", "local", "127.0.0.0/8", "dev",
                 "lo", "table", "local"}),
            0);
  ASSERT_EQ(Run({"/usr/sbin/ip", "netns", "exec", ns, "/usr/sbin/ip", "addr", "add", "127.0.0.3/32", "dev", "lo"}), 0);

  std::vector<std::string> offline, online;
  InNamespace(ns, [&] {
    offline = Check("OLDSRV", "System", 5);
    online = Check("NEWSRV", "Application", 10);
  });
  // An unanswered computer gives three timeouts and the summary, with no rule, product or record
  // lines.
  EXPECT_EQ(offline, (std::vector<std::string>{
                         "Pinging OLDSRV 3 times with 64 bytes of data...", "Request timeout", "Request timeout",
                         "Request timeout",
                         "OLDSRV did not respond to 3 ping attempts.  The computer may be offline, or ICMP may be "
                         "disabled/blocked."}));
  // NEWSRV's lines follow OLDSRV's layout, so its product line is at index 5.
  ASSERT_GE(online.size(), 6u) << ::testing::PrintToString(online);
  EXPECT_EQ(online[1].rfind("Ping reply from 127.0.0.3", 0), 0u) << online[1];
  EXPECT_EQ(online[5], "NEWSRV is running Windows Server 2019");
}

}  // namespace
}  // namespace vardel
