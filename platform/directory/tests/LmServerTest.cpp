/*
 * Tests the LAN Manager server calls against a temporary site built from the sample directory. It
 * covers NetServerEnum browse lists, NetServerGetInfo level 101 built from each host's registry,
 * and NetRemoteTOD as the local clock shifted by host.ini's ClockOffset. SetUp writes the sample
 * site, adds a workgroup computer PC9, rewrites WS1's host.ini, and seeds registry values on DC1
 * and WS1. Each test gets a fresh TempSite, so values set in one test never reach another.
 */
#include "platform/directory/LmServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/directory/tests/SampleSite.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace platform {
namespace {

using directory_samples::WriteText;

// The HKLM key whose CurrentVersion supplies version_major and version_minor.
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class LmServerTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_samples::WriteSampleSite(site_.root());
    // PC9 belongs to no domain of the site, so only the WORKGROUP browse finds it. Its offset puts
    // its clock an hour behind the local one.
    WriteText(site_.root() / "hosts" / "PC9" / "host.ini", "[Host]\nDomain=Workgroup\nClockOffset=-3600\n");
    // This replaces WS1's sample host.ini: the domain is given by its DNS name, and the +90 offset
    // is added.
    WriteText(site_.root() / "hosts" / "WS1" / "host.ini",
              "[Host]\nDomain=corp.example.com\nAddress=127.0.2.55\nClockOffset=+90\n");
    // "5.2" is expected back as major 5, minor 2.
    ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "5.2"), 0);
    ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, kVersionKey, "ProductName", "Microsoft Windows Server 2003"), 0);
    // srvcomment becomes the comment field of level 101.
    ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters",
                         "srvcomment", "Head office controller"),
              0);
    ASSERT_EQ(RegSetText("WS1", HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "6.1"), 0);
    // -60 is stored as a wrapped DWORD. It comes back as WS1's tod_timezone, while hosts without
    // Bias report -1.
    ASSERT_EQ(RegSetDword("WS1", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation", "Bias",
                          static_cast<DWORD>(-60)),
              0);
  }
  testing_support::TempSite site_{"VARDELHOST"};
};

// Names keeps the order of the result, so each case checks the order as well as the members.
std::vector<std::string> Names(const std::vector<ServerInfo101>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.name);
  return out;
}

TEST_F(LmServerTest, BrowseListByDomainAndServerType) {
  struct {
    const char* server;
    const char* domain;
    DWORD type;
    DWORD status;
    std::vector<std::string> names;
  } cases[] = {
      {"", "CORP", SV_TYPE_NT, 0, {"DC1", "DC2", "WS1"}},
      {"", "corp.example.com", SV_TYPE_ALL, 0, {"DC1", "DC2", "WS1"}},
      {"", "CORP", SV_TYPE_DOMAIN_CTRL, 0, {"DC1"}},
      {"", "CORP", SV_TYPE_DOMAIN_CTRL | SV_TYPE_DOMAIN_BAKCTRL, 0, {"DC1", "DC2"}},
      {"\\\\WS1", "", SV_TYPE_DOMAIN_MEMBER, 0, {"WS1"}},
      {"", "LAB", SV_TYPE_DOMAIN_CTRL, 0, {"LABDC"}},
      {"", "WORKGROUP", SV_TYPE_NT, 0, {"PC9"}},
      {"", "NOWHERE", SV_TYPE_NT, ERROR_NO_BROWSER_SERVERS_FOUND, {}},
      {"", "", SV_TYPE_NT, ERROR_NO_BROWSER_SERVERS_FOUND, {}},  // this computer is in no domain
      {"NOSUCHPC", "CORP", SV_TYPE_NT, ERROR_BAD_NETPATH, {}},
  };
  // servers is fresh on each pass, so a failing case must also leave it empty.
  for (const auto& c : cases) {
    std::vector<ServerInfo101> servers;
    EXPECT_EQ(NetServerEnum(c.server, 101, &servers, c.type, c.domain), c.status) << c.domain << " " << c.type;
    EXPECT_EQ(Names(servers), c.names) << c.domain << " " << c.type;
  }
  std::vector<ServerInfo101> servers;
  // Only level 101 is accepted.
  EXPECT_EQ(NetServerEnum("", 102, &servers, SV_TYPE_NT, "CORP"), ERROR_INVALID_LEVEL);
}

TEST_F(LmServerTest, ServerInfo101ComesFromTheRegistry) {
  ServerInfo101 info;
  // A UNC prefix and lower case are accepted, and the name comes back as the host folder's DC1.
  ASSERT_EQ(NetServerGetInfo("\\\\dc1", 101, &info), NERR_Success);
  EXPECT_EQ(info.platform_id, PLATFORM_ID_NT);
  EXPECT_EQ(info.name, "DC1");
  EXPECT_EQ(info.version_major, 5u);
  EXPECT_EQ(info.version_minor, 2u);
  EXPECT_EQ(info.comment, "Head office controller");
  // DC1 adds the controller, NT-server and time-source bits to the four that WS1 also gets.
  EXPECT_EQ(info.type, SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_NT | SV_TYPE_DOMAIN_CTRL | SV_TYPE_SERVER_NT |
                           SV_TYPE_TIME_SOURCE);
  ASSERT_EQ(NetServerGetInfo("WS1", 101, &info), NERR_Success);
  EXPECT_EQ(info.version_major, 6u);
  EXPECT_EQ(info.version_minor, 1u);
  EXPECT_EQ(info.type, SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_NT | SV_TYPE_DOMAIN_MEMBER);
  ASSERT_EQ(NetServerGetInfo("DC2", 101, &info), NERR_Success);
  // DC2 has no CurrentVersion in its registry, so its version reads as 0.
  EXPECT_EQ(info.version_major, 0u);
  EXPECT_NE(info.type & SV_TYPE_DOMAIN_BAKCTRL, 0u);
  EXPECT_EQ(NetServerGetInfo("NOSUCHPC", 101, &info), ERROR_BAD_NETPATH);
  EXPECT_EQ(NetServerGetInfo("DC1", 102, &info), ERROR_INVALID_LEVEL);
}

TEST_F(LmServerTest, RemoteTimeIsTheLocalClockPlusTheOffset) {
  struct {
    const char* server;
    long offset;
    LONG timezone;
  } cases[] = {{"WS1", 90, -60}, {"PC9", -3600, -1}, {"DC1", 0, -1}};
  for (const auto& c : cases) {
    TimeOfDayInfo tod;
    // The clock the call reads, not std::time: that one reads a coarser clock, which can
    // still show the last second when the call has already seen the next.
    const auto Now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t before = Now();
    ASSERT_EQ(NetRemoteTOD(c.server, &tod), NERR_Success) << c.server;
    const std::time_t after = Now();
    // The reported second must lie between the shifted readings taken before and after the call.
    EXPECT_GE(static_cast<long long>(tod.tod_elapsedt), before + c.offset) << c.server;
    EXPECT_LE(static_cast<long long>(tod.tod_elapsedt), after + c.offset) << c.server;
    EXPECT_EQ(tod.tod_timezone, c.timezone) << c.server;
    std::time_t t = tod.tod_elapsedt;
    std::tm tm{};
    // The broken-down fields must agree with tod_elapsedt read as UTC.
    gmtime_r(&t, &tm);
    EXPECT_EQ(tod.tod_hours, static_cast<DWORD>(tm.tm_hour));
    EXPECT_EQ(tod.tod_year, static_cast<DWORD>(tm.tm_year + 1900));
    EXPECT_EQ(tod.tod_month, static_cast<DWORD>(tm.tm_mon + 1));
  }
  TimeOfDayInfo tod;
  EXPECT_EQ(NetRemoteTOD("NOSUCHPC", &tod), ERROR_BAD_NETPATH);
  // PC9 answered above with its old offset. A failure now shows that host.ini is read again on
  // each call, and that a non-numeric offset is refused.
  WriteText(site_.root() / "hosts" / "PC9" / "host.ini", "[Host]\nClockOffset=soon\n");
  EXPECT_EQ(NetRemoteTOD("PC9", &tod), ERROR_INVALID_DATA);
}

}  // namespace
}  // namespace platform
