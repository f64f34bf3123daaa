#include <gtest/gtest.h>

#include <fstream>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"
#include "tools/site/RegFile.h"

using namespace vardel::site;
using namespace vardel::site::testing;
using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettings = "Software\\QuillonSoft\\Vardel";

std::string WholeRegistry() {
  std::vector<RegFileKey> keys;
  ReadRegistryTree("", "HKLM", &keys);
  ReadRegistryTree("", "HKCR", &keys);
  return FormatRegFile(keys);
}

}  // namespace

TEST(VardelInstallTest, EmptySiteBecomesAWorkingInstallation) {
  testing_support::TempSite site("HOMEPC");
  fs::remove_all(site.root() / "hosts");
  ToolResult run = RunTool("vardel-install", {"--site", site.root().string(), "--domain", "CORP"});
  ASSERT_EQ(run.status, 0) << run.err;

  struct Case {
    std::string_view key, name, expected;
  } cases[] = {
      {kSettings, "CPURestFactor", "1000"},
      {kSettings, "NumProcesses", "3"},
      {kSettings, "OperationHours1", "4294967295"},
      {kSettings, "OperationHours6", "255"},
      {kSettings, "SyslogPort", "514"},
      {kSettings, "Created", "0"},
      {kSettings, "DefaultDomain", "CORP"},
      {kSettings, "ManagingADomain", "1"},
      {kSettings, "ProcessStop", "0"},
      {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "10.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, c.key, c.name), c.expected) << c.name;
  fs::path program = site.root() / "program";
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "ConfigMDBPath"), (program / "Vardel.mdb").string());
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "InstallPath"), program.string());
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "Software\\Vardel", "AppPath"), std::string(VARDEL_BINARY_DIR) + "/bin");
  EXPECT_FALSE(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "LastDBUpdate").empty());
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "http\\shell\\open\\command", ""), "xdg-open \"%1\"");
  HKEY statistics = 0;
  HKEY root = 0;
  ASSERT_EQ(RegConnectRegistry("", HKEY_LOCAL_MACHINE, &root), 0);
  EXPECT_EQ(RegOpenKeyEx(root, "Software\\QuillonSoft\\Vardel\\Statistics", 0, KEY_READ, &statistics), 0);
  RegCloseKey(statistics);
  RegCloseKey(root);
  // The relay finds an empty device table until the configuration program writes one.
  EXPECT_EQ(fs::file_size(program / "SyslogDevices.dat"), 4u);
  EXPECT_EQ(fs::file_size(program / "SyslogDeviceNames.dat"), 4u);
  EXPECT_TRUE(fs::is_directory(program / "Workspace"));
  EXPECT_TRUE(fs::is_directory(program / "FailQueue"));
  EXPECT_EQ(fs::status(program / "FailQueue").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadHostValue("HOMEPC", "Domain"), "CORP");
  EXPECT_TRUE(fs::is_directory(site.root() / "run" / "mailslot"));
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE,
                       "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service",
                       "EventMessageFile"),
            std::string(VARDEL_BINARY_DIR) + "/bin/vardelkeeper.exe");
  // The reader control registered itself, so programs create it by its ProgID.
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "VARDELLOGX.VardelLogXCtrl.1\\CLSID", "").size(), 38u);
  // So did the older reader class beside it, known by its class identifier alone.
  EXPECT_FALSE(RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{40A32985-0ADA-11D3-BBB4-0080C895A6E2}\\InprocServer32", "").empty());
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{40A32985-0ADA-11D3-BBB4-0080C895A6E2}\\InprocServer32", ""),
            RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}\\InprocServer32", ""));
}

TEST(VardelInstallTest, SecondRunChangesNothingTheUserSet) {
  testing_support::TempSite site("HOMEPC");
  ASSERT_EQ(RunTool("vardel-install", {"--site", site.root().string()}).status, 0);

  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "CPURestFactor", 5000), 0);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "SMTPServer", "mail.corp.example"), 0);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "Created", "1"), 0);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "ConfigMDBPath", "/data/mine.mdb"), 0);
  ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", "firefox \"%1\""), 0);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.1"), 0);
  fs::path workspaceFile = site.root() / "program" / "Workspace" / "job.txt";
  std::ofstream(workspaceFile) << "in progress";
  const fs::path devices = site.root() / "program" / "SyslogDevices.dat";
  std::ofstream(devices, std::ios::binary) << std::string("\1\0\0\0\12\0\0\1", 8);
  std::string before = WholeRegistry();

  ToolResult second = RunTool("vardel-install", {"--site", site.root().string(), "--domain", "OTHER"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.find("created"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("0 made"), std::string::npos) << second.out;
  EXPECT_EQ(WholeRegistry(), before);
  EXPECT_EQ(ReadHostValue("HOMEPC", "Domain"), "WORKGROUP");
  EXPECT_TRUE(fs::exists(workspaceFile));
  EXPECT_EQ(fs::file_size(devices), 8u) << "the devices the configuration program wrote are kept";
}

TEST(VardelInstallTest, MissingValuesAreRestored) {
  testing_support::TempSite site("HOMEPC");
  ASSERT_EQ(RunTool("vardel-install", {"--site", site.root().string()}).status, 0);
  HKEY key = 0;
  HKEY root = 0;
  ASSERT_EQ(RegConnectRegistry("", HKEY_LOCAL_MACHINE, &root), 0);
  ASSERT_EQ(RegOpenKeyEx(root, kSettings, 0, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegDeleteValue(key, "PingTimeout"), 0);
  RegCloseKey(key);
  RegCloseKey(root);
  ToolResult again = RunTool("vardel-install", {"--site", site.root().string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("created value HKLM\\Software\\QuillonSoft\\Vardel\\PingTimeout"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("1 made"), std::string::npos) << again.out;
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "PingTimeout"), "1000");
}

TEST(VardelInstallTest, ConfigurationDatabaseIsMadeOnceAndKept) {
  testing_support::TempSite site("HOMEPC");
  ToolResult first = RunTool("vardel-install", {"--site", site.root().string()});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string path = RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "ConfigMDBPath");
  EXPECT_NE(first.out.find("created configuration database " + path), std::string::npos) << first.out;
  {
    platform::ado::Connection db;
    ASSERT_EQ(db.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path + ";"), platform::ado::S_OK);
    platform::ado::Recordset rs;
    ASSERT_EQ(rs.Open("SELECT * FROM OSTypes", db), platform::ado::S_OK);
    EXPECT_EQ(rs.RecordCount(), 3);
    ASSERT_EQ(db.Execute("INSERT INTO SyslogDevices VALUES ('Firewall', '10.1.1.1')"), platform::ado::S_OK);
  }
  ToolResult second = RunTool("vardel-install", {"--site", site.root().string()});
  ASSERT_EQ(second.status, 0) << second.err;
  platform::ado::Connection db;
  ASSERT_EQ(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";"), platform::ado::S_OK);
  platform::ado::Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM SyslogDevices", db), platform::ado::S_OK);
  EXPECT_EQ(rs.RecordCount(), 1) << "the user's database is kept";
}
