/*
 * Runs vardel-install and vardel-site as separate processes against a TempSite for the computer
 * HOMEPC, then checks what they leave behind: registry values read back through the platform
 * registry calls, files and their modes, host.ini values, and the configuration database opened
 * through the ADO classes. The tests cover a first install from nothing, a second run that must
 * keep every user change, a deleted value being restored, the database being kept, the modes of a
 * fresh site under an open umask, and the tightening of an older site. Each test builds its own
 * TempSite, so no test depends on another's state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Registry path of the product settings under HKLM, used by most cases below.
constexpr std::string_view kSettings = "Software\\QuillonSoft\\Vardel";

// Renders every key of HKLM and HKCR as one registry-file text, so two snapshots compare equal
// only when no key or value changed in between.
std::string WholeRegistry() {
  std::vector<RegFileKey> keys;
  ReadRegistryTree("", "HKLM", &keys);
  ReadRegistryTree("", "HKCR", &keys);
  return FormatRegFile(keys);
}

}  // namespace

TEST(VardelInstallTest, EmptySiteBecomesAWorkingInstallation) {
  testing_support::TempSite site("HOMEPC");
  // With hosts removed, the install must create the computer folder and host.ini itself, and that
  // is where the --domain CORP value lands.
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
  // Each failing case prints its value name, so one run shows every default that came out wrong.
  for (const auto& c : cases) EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, c.key, c.name), c.expected) << c.name;
  fs::path program = site.root() / "program";
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "ConfigMDBPath"), (program / "Vardel.mdb").string());
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "InstallPath"), program.string());
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "Software\\Vardel", "AppPath"), std::string(VARDEL_BINARY_DIR) + "/bin");
  // Only that the value is set is checked, not its content.
  EXPECT_FALSE(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "LastDBUpdate").empty());
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "http\\shell\\open\\command", ""), "xdg-open \"%1\"");
  // Statistics holds no value to compare, so the test checks that the key exists by opening it for
  // reading through a connection to the local HKLM.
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
  // Masking with perms::all drops everything but the permission bits, so the comparison sees
  // exactly 0700, owner only.
  EXPECT_EQ(fs::status(program / "FailQueue").permissions() & fs::perms::all, fs::perms::owner_all);
  // There was no earlier Domain in host.ini, so the install writes the --domain value.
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
  // Both class identifiers must name the same in-process server file.
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{40A32985-0ADA-11D3-BBB4-0080C895A6E2}\\InprocServer32", ""),
            RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}\\InprocServer32", ""));
}

// Changes a spread of registry values and files between two runs, then requires the second run to
// add nothing and alter none of them.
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
  // These eight bytes stand for a device table the configuration program wrote; the check at the
  // end looks only at the size.
  std::ofstream(devices, std::ios::binary) << std::string("\1\0\0\0\12\0\0\1", 8);
  // The snapshot is taken after all user edits, so any later difference comes from the second run.
  std::string before = WholeRegistry();

  ToolResult second = RunTool("vardel-install", {"--site", site.root().string(), "--domain", "OTHER"});
  ASSERT_EQ(second.status, 0) << second.err;
  // Neither a created line nor any made count other than zero may appear in the output.
  EXPECT_EQ(second.out.find("created"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("0 made"), std::string::npos) << second.out;
  // Every key and value of HKLM and HKCR, the user's edits included, must match the snapshot
  // exactly.
  EXPECT_EQ(WholeRegistry(), before);
  // The first run wrote the default WORKGROUP; the second run asked for OTHER, yet host.ini keeps
  // WORKGROUP because Domain already has a value.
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
  // One value is deleted from an installed site; the next run must put back its default, report it
  // as created and count exactly one thing made.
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
  // The reported path is the one the install stored in ConfigMDBPath.
  EXPECT_NE(first.out.find("created configuration database " + path), std::string::npos) << first.out;
  {
    platform::ado::Connection db;
    ASSERT_EQ(db.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path + ";"), platform::ado::S_OK);
    platform::ado::Recordset rs;
    ASSERT_EQ(rs.Open("SELECT * FROM OSTypes", db), platform::ado::S_OK);
    EXPECT_EQ(rs.RecordCount(), 3);
    // A row the user adds must survive the second run, which shows that the file is not made
    // again.
    ASSERT_EQ(db.Execute("INSERT INTO SyslogDevices VALUES ('Firewall', '10.1.1.1')"), platform::ado::S_OK);
  }
  ToolResult second = RunTool("vardel-install", {"--site", site.root().string()});
  ASSERT_EQ(second.status, 0) << second.err;
  platform::ado::Connection db;
  // The second open uses a different provider string from the first one.
  ASSERT_EQ(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";"), platform::ado::S_OK);
  platform::ado::Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM SyslogDevices", db), platform::ado::S_OK);
  EXPECT_EQ(rs.RecordCount(), 1) << "the user's database is kept";
}

namespace {

// The site's folders (and with files, its files too) that grant other users anything,
// one line each. A file in a folder closed to them is out of their reach already.
std::string OpenToOthers(const fs::path& root, bool files) {
  std::string open;
  std::error_code ec;
  // Symlinks are skipped because their own mode says nothing about their target; with files false,
  // only directories are judged.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status) || (!files && !fs::is_directory(status))) continue;
    // Any of the other-user bits counts: 0751 is reported and 0750 is not.
    if ((status.permissions() & fs::perms::others_all) != fs::perms::none) open += it->path().string() + "\n";
  }
  return open;
}

// Returns the permission bits as a plain number such as 0750, so the tables can be written in
// octal.
unsigned Mode(const fs::path& path) {
  std::error_code ec;
  return static_cast<unsigned>(fs::status(path, ec).permissions() & fs::perms::mask);
}

// A umask that would leave new files readable by every user, for the time of a test.
class OpenUmask {
 public:
  // umask returns the previous mask, which is kept so the destructor can restore it when the test
  // ends.
  OpenUmask() : old_(umask(022)) {}
  ~OpenUmask() { umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

// A fresh site keeps the configuration database (with the notifications' connection
// strings), the registries and host.ini to the site's group, whatever the umask.
TEST(VardelInstallTest, AFreshSiteIsTheSiteGroupsAlone) {
  // Umask 022 strips group write, so the 0770 and 0660 expected below show that the tools set
  // those modes whatever the umask is.
  OpenUmask umask022;
  testing_support::TempSite site("HOMEPC");
  fs::remove_all(site.root() / "hosts");
  ToolResult run = RunTool("vardel-install", {"--site", site.root().string(), "--domain", "CORP"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Adding SRV1 gives a second computer whose logs, msgfiles and fs folders can be checked;
  // add-domain creates the directory folder.
  ToolResult added = RunTool("vardel-site", {"--site", site.root().string(), "computer", "add", "SRV1", "--version",
                                             "5.2", "--domain", "CORP", "--address", "127.0.0.9"});
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(RunTool("vardel-site", {"--site", site.root().string(), "directory", "add-domain", "CORP",
                                    "corp.example"})
                .status,
            0);
  // The journal files are there while a program has the database and a registry open.
  const fs::path program = site.root() / "program";
  platform::ado::Connection db;
  ASSERT_EQ(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (program / "Vardel.mdb").string() + ";"),
            platform::ado::S_OK);
  ASSERT_EQ(db.Execute("INSERT INTO SyslogDevices VALUES ('Firewall', '10.1.1.1')"), platform::ado::S_OK);
  // Writing to SRV1's registry opens it, so its -wal and -shm files exist for the mode checks.
  ASSERT_EQ(RegSetText("SRV1", HKEY_LOCAL_MACHINE, kSettings, "Probe", "1"), 0);

  const fs::path hosts = site.root() / "hosts";
  struct Case {
    fs::path path;
    unsigned mode;
  } cases[] = {
      {hosts, 0750},
      {hosts / "HOMEPC", 0770},
      {hosts / "SRV1", 0770},
      {hosts / "SRV1" / "logs", 0770},
      {hosts / "SRV1" / "msgfiles", 0750},
      {hosts / "SRV1" / "fs", 0750},
      {hosts / "HOMEPC" / "registry.db", 0660},
      {hosts / "SRV1" / "registry.db", 0660},
      {hosts / "SRV1" / "registry.db-wal", 0660},
      {hosts / "SRV1" / "registry.db-shm", 0660},
      {hosts / "SRV1" / "host.ini", 0640},
      {hosts / "HOMEPC" / "host.ini", 0640},
      {site.root() / "directory", 0750},
      {program, 0770},
      {program / "Vardel.mdb", 0660},
      {program / "Vardel.mdb-wal", 0660},
      {program / "Vardel.mdb-shm", 0660},
      {program / "Workspace", 0750},
      {program / "FailQueue", 0700},
      {site.root() / "run", 0770},
      {site.root() / "run" / "mailslot", 0770},
  };
  // A missing path stops the test at once, since checking its mode would mean nothing.
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(c.path)) << c.path;
    EXPECT_EQ(Mode(c.path), c.mode) << std::oct << c.path << " is " << Mode(c.path);
  }
  // Beyond the listed paths, no directory anywhere under the site may grant other users any bit.
  EXPECT_EQ(OpenToOthers(site.root(), false), "");
}

// A site made before: what other users could read or write is tightened by the next
// installation run, and nothing else changes.
TEST(VardelInstallTest, AnEarlierSiteIsTightened) {
  OpenUmask umask022;
  testing_support::TempSite site("HOMEPC");
  ASSERT_EQ(RunTool("vardel-install", {"--site", site.root().string()}).status, 0);
  const fs::path computer = site.root() / "hosts" / "HOMEPC";
  const fs::path program = site.root() / "program";
  struct Earlier {
    fs::path path;
    unsigned mode;  // as an earlier version left it
    unsigned now;   // after the next run
  } earlier[] = {
      {site.root(), 0755, 0750},
      {site.root() / "hosts", 0755, 0750},
      {computer, 0755, 0750},
      {computer / "registry.db", 0644, 0640},
      {computer / "host.ini", 0644, 0640},
      {program, 0755, 0750},
      {program / "Vardel.mdb", 0664, 0660},
      {program / "Workspace" / "job.txt", 0666, 0660},
  };
  std::ofstream(program / "Workspace" / "job.txt") << "in progress";
  // Each path is loosened to its earlier mode after the first run has already set the strict ones.
  for (const Earlier& e : earlier) fs::permissions(e.path, static_cast<fs::perms>(e.mode));
  // Confirms the loosening took effect, so the final check cannot pass trivially.
  ASSERT_NE(OpenToOthers(site.root(), true), "");
  ToolResult again = RunTool("vardel-install", {"--site", site.root().string()});
  ASSERT_EQ(again.status, 0) << again.err;
  // The output must report tightening yet count nothing made, since only modes change.
  EXPECT_NE(again.out.find("tightened "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("0 made"), std::string::npos) << again.out;
  // Each path loses only the bits for other users and keeps its group bits: 0664 becomes 0660 and
  // 0755 becomes 0750.
  for (const Earlier& e : earlier) EXPECT_EQ(Mode(e.path), e.now) << std::oct << e.path << " is " << Mode(e.path);
  EXPECT_EQ(OpenToOthers(site.root(), true), "");
  std::ifstream job(program / "Workspace" / "job.txt");
  std::string text;
  std::getline(job, text);
  // Tightening changes only the mode, so the workspace file keeps its content.
  EXPECT_EQ(text, "in progress");
}
