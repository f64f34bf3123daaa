// Agent configuration files on an installed site: the file of one computer against a
// golden text (bundles expanded once, encodings, no credentials, mode 0600), and the
// outcomes of the pass over the agent computers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/core/modMain.h"
#include "admin/logs/core/tests/LogSite.h"
#include "admin/rapid/core/AgentConfig.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;

// An installed site with the configuration database open, shared by the file tests, the pass tests
// and the parameterised password cases below.
class AgentConfigTest : public LogSite {
 protected:
  // The program folder is set before InitGlobals and OpenConfigDatabase, and AgentConfigPath is
  // later expected to resolve under the site's admin folder, so every agent file is made inside
  // the site.
  void SetUp() override {
    LogSite::SetUp();
    SetProgramFolder(site_.root() / "admin");
    InitGlobals();
    ASSERT_TRUE(OpenConfigDatabase());
  }
  // The global recordset is released before the connection, so nothing of the database outlives
  // the test.
  void TearDown() override {
    SharedRecordset.reset();
    ConfigConnection.reset();
  }
  // A failed statement is reported with its text but does not end the test.
  void Sql(const std::string& sql) { EXPECT_EQ(ConfigConnection->Execute(sql), platform::ado::S_OK) << sql; }
  // Reads in binary so the CR LF pairs reach the comparisons unchanged; a file that cannot be
  // opened yields an empty string.
  static std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// A computer of the site running the agent whose program is program.
  void AddAgent(const std::string& computer, const std::string& program) {
    // The computer is made known to the site before its service manager is opened.
    ASSERT_EQ(Site({"computer", "add", computer, "--version", "5.2", "--domain", "CORP"}), 0);
    // The agent is installed as an auto-start service whose command is program.
    platform::SC_HANDLE manager = platform::OpenSCManager(computer, platform::SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, 0u);
    platform::SC_HANDLE service = platform::CreateService(
        manager, std::string(kAgentServiceName), std::string(kAgentServiceName), platform::SERVICE_ALL_ACCESS,
        platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_AUTO_START, platform::SERVICE_ERROR_NORMAL, program);
    ASSERT_NE(service, 0u);
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    // The same program path is also stored as AlarmHelperExe under the agent key.
    ASSERT_EQ(
        platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, std::string(kAgentKey), "AlarmHelperExe", program),
        0);
  }
};

TEST(AgentConfigRules, EncodingAndSections) {
  // Only a CR LF pair becomes <CRLF>; a lone LF or a lone CR passes through this function
  // unchanged, and a tab becomes <TAB>.
  EXPECT_EQ(EncodeTabsAndLineBreaks("a\tb\r\nc\nd\re"), "a<TAB>b<CRLF>c\nd\re");
  EXPECT_EQ(AgentLogSection(3), "Security Log");
  // A log type with no name, such as 9, still gets the " Log" ending after an empty name.
  EXPECT_EQ(AgentLogSection(9), " Log");
}

TEST_F(AgentConfigTest, TheFileOfAComputerMatchesItsGoldenText) {
  // Ops carries credentials in its connection string and is linked to AGENT12's System log; Pager
  // is reached only through alarm 31's own notification.
  Sql("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient, DataConnectionString, TableName, "
      "SyslogUDPPort, SyslogPriority) VALUES ('Ops', 5, 'ops@example.org', 'Provider=SQLOLEDB;Data Source=db1;"
      "User ID=sa;Password=s3cret', 'Events', 514, 13)");
  Sql("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('Pager', 1, 'pager@example.org')");
  // The custom notification's body holds a tab and a CR LF pair, which appear encoded in the file;
  // it is linked from both notifications yet written once.
  Sql("INSERT INTO CustomNotifications (Name, Subject, MessageBody) VALUES ('Short', 'Alarm', 'a' || char(9) || 'b' "
      "|| char(13) || char(10) || 'c')");
  Sql("INSERT INTO CustomNotsForNots (NotificationName, CustomNotificationName) VALUES ('Ops', 'Short')");
  Sql("INSERT INTO CustomNotsForNots (NotificationName, CustomNotificationName) VALUES ('Pager', 'Short')");
  Sql("UPDATE Alarms SET NotificationName = 'Pager' WHERE AlarmID = 31");
  // Bundle 50 holds alarms 32 and 31, while AGENT12 also has 32 directly: the file lists
  // AlarmID1=32 and AlarmID2=31 only, so 32, reached both ways, is written once.
  Sql("INSERT INTO AlarmGroups ([Index], Name) VALUES (50, 'Agent test')");
  Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (32, 50)");
  Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (31, 50)");
  // AGENT13 is AGENT1's Security log (type 3), and its -1 marks it for deletion, so no [Security
  // Log] section appears.
  Sql("INSERT INTO RegisteredServers VALUES ('AGENT13', 'CORP', 'AGENT1', 3, 0, -1, 0, 0)");
  Sql("INSERT INTO RegisteredServers VALUES ('AGENT12', 'CORP', 'AGENT1', 2, 0, 0, 0, 0)");
  Sql("INSERT INTO AlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('AGENT12', 'CORP', 32)");
  Sql("INSERT INTO AlarmGroupsForLogs (IDName, [Domain], AlarmGroupID) VALUES ('AGENT12', 'CORP', 50)");
  Sql("INSERT INTO DenyAlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('AGENT12', 'CORP', 32)");
  Sql("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES ('AGENT12', 'CORP', 'Ops')");

  const fs::path path = AgentConfigPath("AGENT1");
  EXPECT_EQ(path, site_.root() / "admin" / "AgentConfigs" / "AGENT1.ini");
  // The third argument 0 covers every log of the computer; 3 further down narrows the build to the
  // Security log.
  ASSERT_TRUE(BuildAgentConfigFile(*ConfigConnection, "AGENT1", 0, path));
  // Only the owner may read and write the file; masking with perms::all leaves out any bits beyond
  // the permission bits.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = Text(path);
  // Both the password and the User ID pair are dropped from DataConnectionString1, while Provider
  // and Data Source stay.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // Every notification key is written even when empty, and Pager, inserted without port or
  // priority, still reads 514 and 0 for them.
  EXPECT_EQ(
      text,
      "[System Log]\r\nAlarmID1=32\r\nAlarmID2=31\r\nNotification1=Ops\r\nDenyAlarmID1=32\r\n\r\n"
      "[Alarms]\r\n"
      "AlarmID1=32\r\nName1=Service Failed to Start\r\nDescription1=A service failed to start\r\n"
      "AlarmCategory1=Services and Shutdowns_2\r\nTypeMask1=4\r\nSource1=Service Control Manager\r\n"
      "Category1=\r\nUser1=\r\nComputer1=\r\nEventID1=7000\r\nMatchEntireDescription1=False\r\n"
      "ThresholdCount1=0\r\nThresholdTimeout1=0\r\nNotificationName1=\r\n"
      "AlarmID2=31\r\nName2=Service Terminated Unexpectedly\r\nDescription2=A service terminated unexpectedly\r\n"
      "AlarmCategory2=Services and Shutdowns_2\r\nTypeMask2=4\r\nSource2=Service Control Manager\r\n"
      "Category2=\r\nUser2=\r\nComputer2=\r\nEventID2=7034\r\nMatchEntireDescription2=False\r\n"
      "ThresholdCount2=0\r\nThresholdTimeout2=0\r\nNotificationName2=Pager\r\n"
      "\r\n[Notifications]\r\n"
      "Name1=Ops\r\nTypesSupported1=5\r\nEmailRecipient1=ops@example.org\r\nPhoneNumber1=\r\nPagerString1=\r\n"
      "NetworkName1=\r\nDataConnectionString1=Provider=SQLOLEDB;Data Source=db1;\r\nTableName1=Events\r\n"
      "SyslogServer1=\r\nSyslogUDPPort1=514\r\nSyslogPriority1=13\r\nCustomNotificationName1=Short\r\n"
      "Name2=Pager\r\nTypesSupported2=1\r\nEmailRecipient2=pager@example.org\r\nPhoneNumber2=\r\nPagerString2=\r\n"
      "NetworkName2=\r\nDataConnectionString2=\r\nTableName2=\r\nSyslogServer2=\r\nSyslogUDPPort2=514\r\n"
      "SyslogPriority2=0\r\nCustomNotificationName2=Short\r\n\r\n"
      "[Custom Notifications]\r\nName1=Short\r\nSubject1=Alarm\r\nMessageBody1=a<TAB>b<CRLF>c\r\n");

  // Only the Security log, which waits for deletion: nothing.
  ASSERT_TRUE(BuildAgentConfigFile(*ConfigConnection, "AGENT1", 3, path));
  // With only the Security log asked for and that log marked for deletion, the build still
  // succeeds and leaves the file empty.
  EXPECT_EQ(Text(path), "");
}

TEST_F(AgentConfigTest, ThePassReportsEachAgentComputersOutcome) {
  AddAgent("AGENT1", "C:\\Program Files\\Agent\\agent.exe");
  // Only AGENT1 gets the agent's program folder on its drive C inside the site, so NOFOLDER, with
  // the same program path, fails at the copy.
  fs::create_directories(site_.root() / "hosts/AGENT1/fs/C/Program Files/Agent");
  AddAgent("NOFOLDER", "C:\\Program Files\\Agent\\agent.exe");
  // ESCAPE's path climbs above its drive and UNC's names another server; neither folder is read,
  // and nothing is made outside the site.
  AddAgent("ESCAPE", "C:\\..\\..\\..\\..\\..\\outside\\agent.exe");
  AddAgent("UNC", "\\\\FILESRV\\share\\agent.exe");
  // NOAGENT is a computer without the agent service and GONE is not a computer of the site at all;
  // both end with the service not found.
  ASSERT_EQ(Site({"computer", "add", "NOAGENT", "--version", "5.2", "--domain", "CORP"}), 0);
  // The trailing comma leaves an empty last name, which gives the seventh row, with a LocalFile
  // status.
  RegistryAccess.SetKeyValue(kSettingsKey, "AgentMachines", RegValue("AGENT1,NOAGENT,NOFOLDER,ESCAPE,UNC,GONE,"), 1);

  struct Expected {
    const char* computer;
    AgentSyncStatus status;
    const char* detail;
  };
  // Rows follow the order of the names in AgentMachines: Success only for AGENT1, Remote for the
  // five other named computers and LocalFile for the empty name.
  const Expected expected[] = {
      {"AGENT1", AgentSyncStatus::Success, "Configuration Update Successful."},
      {"NOAGENT", AgentSyncStatus::Remote, "The Vardel Agent service was not found on NOAGENT."},
      {"NOFOLDER", AgentSyncStatus::Remote,
       "The configuration file could not be copied to \\\\NOFOLDER\\C$\\Program Files\\Agent\\VardelAgent.ini."},
      {"ESCAPE", AgentSyncStatus::Remote, "The Vardel Agent's folder on ESCAPE could not be read."},
      {"UNC", AgentSyncStatus::Remote, "The Vardel Agent's folder on UNC could not be read."},
      {"GONE", AgentSyncStatus::Remote, "The Vardel Agent service was not found on GONE."},
      {"", AgentSyncStatus::LocalFile, "The computer name is empty."},
  };
  int reported = 0;
  // The callback runs once for every row, seven in all.
  const auto rows = SyncAllAgentConfigs(*ConfigConnection, RegistryAccess, [&](const AgentSyncRow&) { ++reported; });
  ASSERT_EQ(rows.size(), std::size(expected));
  EXPECT_EQ(reported, 7);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].computer);
    EXPECT_EQ(rows[i].computer, expected[i].computer);
    EXPECT_EQ(rows[i].status, expected[i].status);
    // The detail is matched as a part, so further text may surround it.
    EXPECT_NE(rows[i].detail.find(expected[i].detail), std::string::npos) << rows[i].detail;
  }
  const fs::path copied = site_.root() / "hosts/AGENT1/fs/C/Program Files/Agent/VardelAgent.ini";
  ASSERT_TRUE(fs::exists(copied));
  // The copied file keeps the owner-only mode of the built one.
  EXPECT_EQ(fs::status(copied).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(site_.root() / "outside"));
}

// A notification's connection string, however its password is written, reaches the
// agent file without any byte run of the password; the rest of the string stays.
struct AgentSecretCase {
  const char* name;
  const char* connection;
  const char* secret;
  const char* written;  // DataConnectionString1 as the file holds it
};

// The written forms show the rules: each kept pair is trimmed at its ends, keeps its inner blanks
// and ends with a semicolon; a user name pair goes with the password; "}}" inside braces and a
// doubled quote inside quotes do not end the value; the text after an unbraced password's
// semicolon is not written; and an unclosed brace loses the whole string.
const AgentSecretCase kAgentSecretCases[] = {
    {"BracedPasswordWithSemicolon", "DSN=events;UID=ann;PWD={s3c;ret};", "s3c;ret", "DSN=events;"},
    {"BracedPasswordWithEscapedBrace", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Pwd={se}}c;ret};Database=ev",
     "ret}", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=ev;"},
    {"QuotedPassword", "Provider=SQLOLEDB;Data Source=db1;Password=\"pa;ss\"\"wd\";User ID=sa", "ss\"\"wd",
     "Provider=SQLOLEDB;Data Source=db1;"},
    {"TabBeforeKey", "DSN=events;\tPwd=hunter2;", "hunter2", "DSN=events;"},
    {"BlanksAroundKey", "DSN=events ;  password  =  hunter2  ; Port = 5432", "hunter2", "DSN=events;Port = 5432;"},
    {"JetDatabasePassword", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;Jet OLEDB:Database Password=hunter2",
     "hunter2", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;"},
    {"UnbracedPasswordCutAtSemicolon", "DSN=x;Pwd=abc;defg", "defg", "DSN=x;"},
    {"UnclosedBrace", "Database={abc;Pwd=hunter2", "hunter2", ""},
};

// Lets gtest print a case by its name.
void PrintTo(const AgentSecretCase& c, std::ostream* os) { *os << c.name; }

// Each case runs on a fresh site set up by AgentConfigTest.
class AgentSecretTest : public AgentConfigTest, public testing::WithParamInterface<AgentSecretCase> {};

TEST_P(AgentSecretTest, NoPasswordReachesTheFile) {
  const AgentSecretCase& c = GetParam();
  // The connection string is bound as a parameter so its quotes and braces are stored exactly as
  // written.
  std::vector<platform::ado::Value> row{platform::ado::Value(std::string(c.connection))};
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO Notifications (Name, TypesSupported, DataConnectionString, "
                                      "TableName) VALUES ('Archive', 8, ?, 'Events')",
                                      row),
            platform::ado::S_OK);
  Sql("INSERT INTO RegisteredServers VALUES ('AGENT12', 'CORP', 'AGENT1', 2, 0, 0, 0, 0)");
  Sql("INSERT INTO AlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('AGENT12', 'CORP', 32)");
  Sql("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES ('AGENT12', 'CORP', 'Archive')");
  const fs::path path = AgentConfigPath("AGENT1");
  ASSERT_TRUE(BuildAgentConfigFile(*ConfigConnection, "AGENT1", 0, path));
  const std::string text = Text(path);
  EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
  // The surrounding CR LFs make this the whole value of the line, not a part of a longer one.
  EXPECT_NE(text.find("\r\nDataConnectionString1=" + std::string(c.written) + "\r\n"), std::string::npos) << text;
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Strings, AgentSecretTest, testing::ValuesIn(kAgentSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts from an import may hold line breaks: none of them ends a line of the file, so
// no key or section can be added through a value.
TEST_F(AgentConfigTest, LineBreaksInValuesAddNoKeysOrSections) {
  // Alarm 32's texts carry a CR LF pair, a lone LF, a lone CR and a tab, each placed to forge a
  // section or a key if written raw.
  Sql("UPDATE Alarms SET Name = 'Disk' || char(13) || char(10) || '[Notifications]' || char(13) || char(10) || "
      "'Name1=Forged', Description = 'one' || char(10) || 'AlarmID9=666', Source = 'src' || char(13) || 'x', "
      "EventDescription = 'a' || char(9) || 'b' || char(10) || 'c' || char(13) || char(10) || 'd' WHERE AlarmID = 32");
  Sql("INSERT INTO RegisteredServers VALUES ('AGENT12', 'CORP', 'AGENT1', 2, 0, 0, 0, 0)");
  Sql("INSERT INTO AlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('AGENT12', 'CORP', 32)");
  const fs::path path = AgentConfigPath("AGENT1");
  ASSERT_TRUE(BuildAgentConfigFile(*ConfigConnection, "AGENT1", 0, path));
  const std::string text = Text(path);
  // Unlike EncodeTabsAndLineBreaks alone, the file writer turns a lone LF and a lone CR into
  // <CRLF> too.
  EXPECT_NE(text.find("\r\nName1=Disk<CRLF>[Notifications]<CRLF>Name1=Forged\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nDescription1=one<CRLF>AlarmID9=666\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nSource1=src<CRLF>x\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nEventDescription1=a<TAB>b<CRLF>c<CRLF>d\r\n"), std::string::npos) << text;
  // Every line is a section header, a key of the writer's own, or the blank line between sections.
  std::istringstream lines(text);
  std::vector<std::string> sections;
  // getline splits at LF, so each piece must end with its CR; an empty piece would be an LF
  // without a CR, while the blank line between sections reads as a lone CR.
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty()) << "a line feed without its carriage return";
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    if (line.starts_with("[")) sections.push_back(line);
  }
  // AGENT12 has no notification, so only two sections are written, and the forged [Notifications]
  // stays inside Name1.
  EXPECT_EQ(sections, (std::vector<std::string>{"[System Log]", "[Alarms]"}));
}

// Names of AgentMachines that no computer can have are refused before anything is
// written: no file is made, replaced or removed outside the agent files' folder.
TEST_F(AgentConfigTest, NamesNoComputerCanHaveAreRefused) {
  // A template that "../RapidConfigs/Head Office" plus ".ini" would reach from the agent files'
  // folder.
  const fs::path templates = site_.root() / "admin" / "RapidConfigs";
  fs::create_directories(templates);
  std::ofstream(templates / "Head Office.ini") << "[Globals]\r\nDomainName=CORP\r\n";
  // Path separators, dot names, a drive, a server path and a blank each make a name refused.
  RegistryAccess.SetKeyValue(kSettingsKey, "AgentMachines",
                             RegValue("../RapidConfigs/Head Office,x/y,..,C:\\x,\\\\SRV1,.,SRV 2"), 1);
  const auto rows = SyncAllAgentConfigs(*ConfigConnection, RegistryAccess);
  const char* names[] = {"../RapidConfigs/Head Office", "x/y", "..", "C:\\x", "\\\\SRV1", ".", "SRV 2"};
  ASSERT_EQ(rows.size(), std::size(names));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rows[i].computer, names[i]);
    EXPECT_EQ(rows[i].status, AgentSyncStatus::LocalFile);
    EXPECT_NE(rows[i].detail.find("is not a computer name"), std::string::npos) << rows[i].detail;
  }
  // The template reachable by the first name is left byte for byte as it was.
  EXPECT_EQ(Text(templates / "Head Office.ini"), "[Globals]\r\nDomainName=CORP\r\n");
  EXPECT_FALSE(fs::exists(templates / "Head Office.ini.ini"));
  std::error_code ec;
  // is_empty sets ec when the folder does not exist, so a missing folder passes as well as an
  // empty one.
  EXPECT_TRUE(fs::is_empty(site_.root() / "admin" / "AgentConfigs", ec) || ec);
  EXPECT_FALSE(fs::exists(site_.root() / "admin" / "x"));
}

}  // namespace
}  // namespace vardel
