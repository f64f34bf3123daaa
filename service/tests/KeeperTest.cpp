#include "service/Keeper.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "common/ChannelNames.h"
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EventLog.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace vardel;
using namespace std::chrono_literals;
using testing_support::ApplicationRecords;

namespace {

const std::string kKeeper = std::string(VARDEL_BINARY_DIR) + "/bin/VardelKeeper";
const std::string kEngine = std::string(VARDEL_BINARY_DIR) + "/bin/vardel-keeper-test-engine";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasRecord(std::string_view part) {
  for (const auto& record : ApplicationRecords()) {
    if (!record.strings.empty() && record.strings[0].find(part) != std::string::npos) return true;
  }
  return false;
}

// The process of an engine of the stand-in, as its last start noted it; 0 while the note
// is being written.
pid_t StartedPid(const fs::path& engines, const std::string& role) {
  auto lines = Lines(engines / (role + ".started"));
  if (lines.empty()) return 0;
  try {
    return std::stoi(lines[0]);
  } catch (const std::exception&) {
    return 0;
  }
}

int CountRecords(std::string_view part) {
  int count = 0;
  for (const auto& record : ApplicationRecords()) {
    if (!record.strings.empty() && record.strings[0].find(part) != std::string::npos) ++count;
  }
  return count;
}

// The service does not start without the network-administration control, which an
// installation registers.
void RegisterNetApiControl() {
  std::string library = std::string(VARDEL_BINARY_DIR) + "/lib/VBNetAPI.so";
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto registerServer = reinterpret_cast<std::int32_t (*)()>(::dlsym(handle, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  EXPECT_EQ(registerServer(), 0);
  ::dlclose(handle);
}

// A site with the shipped configuration database and the service's settings.
struct KeeperSite {
  testing_support::TempSite site;
  fs::path database;
  Reghack registry;

  explicit KeeperSite(const std::map<std::string, RegValue>& overrides = {}, bool registerControl = true) {
    if (registerControl) RegisterNetApiControl();
    database = site.root() / "config.mdb";
    std::string error;
    EXPECT_TRUE(CreateConfigDatabase(database, &error)) << error;
    fs::create_directories(site.root() / "program" / "Workspace");
    registry.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE);
    registry.CreateNewKey(kStatisticsKey, platform::HKEY_LOCAL_MACHINE);
    std::map<std::string, RegValue> values = {
        {"ConfigMDBPath", database.string()},
        {"InstallPath", (site.root() / "program").string()},
        {"DefaultDomain", "CORP"},
        {"CPURestFactor", 40},
        {"NumProcesses", 2},
        {"PriorRecordLimit", 1000},
        {"PingTimeout", 200},
        {"PingTest", 0},
        {"PingSensitivity", 2},
        {"PingNotification", "Admins"},
        {"CacheHandles", 0},
        {"ScannerEXE", "\"" + kEngine + "\""},
        {"NotifyEXE", "\"" + kEngine + "\" notifier"},
        {"TurboScan", 0},
    };
    for (auto& [name, value] : overrides) values[name] = value;
    for (const auto& [name, value] : values) registry.SetKeyValue(kSettingsKey, name, value, value.IsNumber() ? 4 : 1);
  }

  fs::path Engines() const { return site.root() / "engines"; }

  void Execute(const std::string& sql, std::vector<platform::ado::Value> params = {}) {
    platform::ado::Connection connection;
    ASSERT_EQ(connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database.string() + ";"), 0);
    ASSERT_EQ(connection.Execute(sql, params), 0) << connection.LastError().description;
  }

  void AddLog(const std::string& computer, int logType, const std::string& domain = "CORP") {
    Execute("INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType) VALUES (?, ?, ?, ?)",
            {computer + std::to_string(logType), domain, computer, logType});
  }

  // The site's only watched log, on a computer of its own.
  void OnlyLog(const std::string& computer, int logType) {
    Execute("DELETE FROM RegisteredServers");
    site.AddComputer(computer);
    AddLog(computer, logType);
  }

  // LastRecordCount and CurrentStatus of a row; {-1, -1} when it is missing.
  std::pair<long long, long long> Row(const std::string& idName) {
    platform::ado::Connection connection;
    if (connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database.string() + ";") != 0) return {-1, -1};
    platform::ado::Recordset rs;
    platform::ado::Value params[] = {idName};
    if (rs.Open("SELECT LastRecordCount, CurrentStatus FROM RegisteredServers WHERE IDName = ?", connection,
                platform::ado::adOpenStatic, platform::ado::adLockReadOnly, params) != 0 ||
        rs.IsEOF()) {
      return {-1, -1};
    }
    return {rs.Field("LastRecordCount").Integer(), rs.Field("CurrentStatus").Integer()};
  }

  std::string Statistic(const std::string& name) {
    return Reghack::DeNullString(registry.GetKeyValue(kStatisticsKey, name));
  }
};

void WriteRecords(const std::string& computer, const std::string& log, int count) {
  for (int i = 0; i < count; ++i) {
    platform::EventRecord record;
    record.source = "TestSource";
    record.eventId = 100 + static_cast<platform::DWORD>(i);
    ASSERT_EQ(platform::WriteEventRecord(computer, log, record), 0u);
  }
}

KeeperTimings Quick() {
  KeeperTimings t;
  t.engineStartWait = 300ms;
  t.channelRetryPause = 100ms;
  t.stopGraceStep = 10ms;
  t.rowRetryPause = 10ms;
  return t;
}

// Runs a keeper's loop on a thread of its own, as the dispatcher would.
struct RunningKeeper {
  Keeper keeper;
  std::thread thread;
  explicit RunningKeeper(KeeperTimings timings) : keeper(timings) {
    EXPECT_TRUE(keeper.Prepare());
    keeper.SetRunning();
    thread = std::thread([this] { keeper.MonitorLogs(); });
  }
  void Stop() {
    if (!thread.joinable()) return;
    keeper.ServiceHandler(platform::SERVICE_CONTROL_STOP);
    thread.join();
  }
  ~RunningKeeper() { Stop(); }
};

int RunKeeperProgram(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kKeeper};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessHandle process = platform::CreateProcess(argv);
  EXPECT_TRUE(process);
  EXPECT_EQ(platform::WaitForProcess(process, 30000), platform::WAIT_OBJECT_0);
  platform::DWORD code = 0;
  platform::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

TEST(KeeperProgramTest, InstallStartStopAndUninstallThroughTheServiceManager) {
  KeeperSite s;
  EXPECT_EQ(RunKeeperProgram({"  INSTALL "}), 0);
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  platform::SC_HANDLE service = platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS);
  ASSERT_NE(service, 0u);
  EXPECT_NE(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE,
                                 "SYSTEM\\CurrentControlSet\\Services\\Vardel Service", "ImagePath")
                .find("VardelKeeper"),
            std::string::npos);

  ASSERT_TRUE(platform::StartService(service)) << platform::GetLastError();
  for (const std::string& role : {std::string("notifier"), ScanQueueName(1), ScanQueueName(2)}) {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(s.Engines() / (role + ".started")); })) << role;
  }
  auto scanner = Lines(s.Engines() / (ScanQueueName(2) + ".started"));
  ASSERT_EQ(scanner.size(), 3u);
  EXPECT_EQ(scanner[1], kEngine);
  EXPECT_EQ(scanner[2], ScanQueueName(2));
  EXPECT_EQ(Lines(s.Engines() / "notifier.started").back(), "notifier");
  // Running once it has reached its engines.
  platform::SERVICE_STATUS status;
  EXPECT_TRUE(WaitFor([&] {
    return platform::QueryServiceStatus(service, &status) && status.dwCurrentState == platform::SERVICE_RUNNING;
  }));
  ASSERT_TRUE(platform::ControlService(service, platform::SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(status.dwCurrentState, platform::SERVICE_PAUSED);
  ASSERT_TRUE(platform::ControlService(service, platform::SERVICE_CONTROL_CONTINUE, &status));
  EXPECT_EQ(status.dwCurrentState, platform::SERVICE_RUNNING);
  EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "0");

  // Past the engines' start, the loop runs; a stop ends it and then the engines.
  std::this_thread::sleep_for(4s);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::ControlService(service, platform::SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, platform::SERVICE_STOPPED);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "1");
  for (const std::string& role : {std::string("notifier"), ScanQueueName(1), ScanQueueName(2)}) {
    pid_t pid = std::stoi(Lines(s.Engines() / (role + ".started"))[0]);
    EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessAlive(pid); }, 5s)) << role;
  }

  EXPECT_EQ(RunKeeperProgram({"uninstall"}), 0);
  EXPECT_EQ(platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SERVICE_DOES_NOT_EXIST);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

TEST(KeeperProgramTest, WithoutTheDatabaseInstallWritesTheErrorAndNothingElse) {
  KeeperSite s(std::map<std::string, RegValue>{{"ConfigMDBPath", "C:\\Vardel\\missing.mdb"}});
  RunKeeperProgram({"install"});
  auto records = ApplicationRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].eventType, platform::EVENTLOG_ERROR_TYPE);
  EXPECT_NE(records[0].strings[0].find('\t'), std::string::npos);
  EXPECT_EQ(records[1].strings[0], kNoDatabaseText);
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  EXPECT_EQ(platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS), 0u);
  platform::CloseServiceHandle(manager);
}

TEST(KeeperProgramTest, WithoutTheNetworkAdministrationControlNothingHappens) {
  KeeperSite s({}, /*registerControl=*/false);
  EXPECT_NE(RunKeeperProgram({"install"}), 0);
  EXPECT_TRUE(ApplicationRecords().empty());
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  EXPECT_EQ(platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS), 0u);
  platform::CloseServiceHandle(manager);
}

TEST(KeeperProgramTest, OnlyTheWordItselfInstalls) {
  KeeperSite s;
  // A word after it, or a slash before it, starts the dispatcher, which fails outside the manager.
  EXPECT_NE(RunKeeperProgram({"install", "now"}), 0);
  EXPECT_NE(RunKeeperProgram({"/install"}), 0);
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  EXPECT_EQ(platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(RunKeeperProgram({"Install"}), 0);
  platform::SC_HANDLE service = platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS);
  EXPECT_NE(service, 0u);
  EXPECT_EQ(RunKeeperProgram({"UNINSTALL"}), 0);
  EXPECT_EQ(platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS), 0u);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

TEST(KeeperLoopTest, WithoutItsJobDoneChannelTheServiceStopsBeforeAnyEngineStarts) {
  KeeperSite s;
  platform::HANDLE taken = platform::CreateMailslot("\\\\.\\mailslot\\" + std::string(kJobDoneSlotName), 401, 0);
  ASSERT_NE(taken, platform::INVALID_HANDLE_VALUE);
  Keeper keeper(Quick());
  ASSERT_TRUE(keeper.Prepare());
  keeper.SetRunning();
  keeper.MonitorLogs();  // ends by itself and runs the stop sequence
  EXPECT_TRUE(keeper.LoopEnded());
  EXPECT_TRUE(keeper.EngineProcesses().empty());
  EXPECT_FALSE(fs::exists(s.Engines()));
  EXPECT_TRUE(HasRecord("unable to create a necessary incoming communication channel"));
  EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "1");
  platform::CloseHandle(taken);
}

TEST(KeeperLoopTest, NewRecordsBecomeJobsInTurnAndTheirStatementsMoveTheBookmark) {
  KeeperSite s;
  s.site.AddComputer("SRV1");
  s.site.AddComputer("SRV2");
  s.Execute("DELETE FROM RegisteredServers WHERE IDName IN ('_TEMPLATE1', '_TEMPLATE3')");
  s.AddLog("SRV1", 1);
  s.AddLog("SRV2", 2);
  WriteRecords("SRV1", "Application", 3);

  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(3LL, 0LL); })) << s.Row("SRV11").first;
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")), std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1"});
  EXPECT_FALSE(s.Statistic("SRV11_LastCheck").empty());
  EXPECT_TRUE(WaitFor([&] { return !s.Statistic("SRV22_LastCheck").empty(); }));
  // The template row now names this computer under the default domain.
  EXPECT_NE(s.Row("VARDELHOST2").first, -1);
  EXPECT_EQ(s.Row("SRV22"), std::make_pair(0LL, 0LL));

  // Texts that are not job-done statements change nothing.
  {
    vardel::cvbMailslot client(vardel::cvbMailslot::Build::Scanner);
    ASSERT_TRUE(client.InitializeMailslot(kJobDoneSlotName, false));
    ASSERT_TRUE(client.SendMessage("DELETE FROM RegisteredServers"));
    ASSERT_TRUE(client.SendMessage("UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'SRV11' AND "
                                   "[Domain] = 'CORP' OR 1=1"));
  }
  ASSERT_TRUE(WaitFor([] { return HasRecord("OR 1=1"); }));
  EXPECT_TRUE(HasRecord("not a job-done statement and was dropped: DELETE FROM RegisteredServers"));
  EXPECT_EQ(s.Row("SRV22").first, 0);

  // A writer running as another user is not heard, whatever it sends, and a flood of its
  // messages is reported once.
  fs::path slot = platform::SiteRoot() / "run" / "mailslot";
  for (fs::path p = slot; p != s.site.root().parent_path(); p = p.parent_path()) chmod(p.c_str(), 0777);
  for (const auto& entry : fs::directory_iterator(slot)) chmod(entry.path().c_str(), 0666);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    vardel::cvbMailslot client(vardel::cvbMailslot::Build::Scanner);
    if (!client.InitializeMailslot(kJobDoneSlotName, false)) _exit(3);
    for (int i = 0; i < 30; ++i)
      if (!client.SendMessage("UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 999, OldestRecord = 1 "
                              "WHERE IDName = 'SRV11' AND [Domain] = 'CORP'"))
        _exit(4);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(WaitFor([] { return HasRecord("user 65534"); }));
  EXPECT_EQ(s.Row("SRV11").first, 3);

  // The next job goes to the next engine and starts after the bookmark.
  WriteRecords("SRV1", "Application", 2);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(5LL, 0LL); }));
  // By now the job's statement came after the forged ones, which left one record.
  EXPECT_EQ(CountRecords("A job-done message from a writer that does not run as the Vardel Service's user was "
                         "dropped: user 65534, process "),
            1);
  EXPECT_FALSE(HasRecord("LastRecordCount = 999"));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(2) + ".jobs")), std::vector<std::string>{"SRV11|CORP|SRV1|1|4|1"});
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")).size(), 1u);

  run.Stop();
  EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "1");
  for (const auto& engine : run.keeper.EngineProcesses()) EXPECT_FALSE(platform::IsProcessAlive(engine.pid));
}

// The service keeps the statistics key open for its stamps: a key deleted and made anew
// while it runs gets them again.
TEST(KeeperLoopTest, LastCheckStampsGoOnWhenTheStatisticsKeyIsMadeAnew) {
  KeeperSite s;
  s.OnlyLog("SRV1", 1);
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return !s.Statistic("SRV11_LastCheck").empty(); }));
  ASSERT_EQ(s.registry.DeleteKey(kStatisticsKey, platform::HKEY_LOCAL_MACHINE), 1);
  EXPECT_EQ(s.Statistic("SRV11_LastCheck"), "");
  ASSERT_EQ(s.registry.CreateNewKey(kStatisticsKey, platform::HKEY_LOCAL_MACHINE), 1);
  EXPECT_TRUE(WaitFor([&] { return !s.Statistic("SRV11_LastCheck").empty(); }));
}

TEST(KeeperLoopTest, MarkedRowsAreDeletedAndRowsWithAJobOutAreLeftAlone) {
  KeeperSite s({{"NumProcesses", 1}});
  s.OnlyLog("SRV1", 1);
  s.AddLog("SRV1", 2);
  WriteRecords("SRV1", "Application", 2);
  s.Execute("UPDATE RegisteredServers SET DeleteMe = -1 WHERE IDName = 'SRV11'");
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= 2; }));
  EXPECT_EQ(s.Row("SRV11").first, -1);
  EXPECT_EQ(s.Row("SRV12"), std::make_pair(0LL, 0LL));
  // A row whose job is out (marked by another hand while the service runs) gets no job.
  s.Execute("UPDATE RegisteredServers SET CurrentStatus = 1 WHERE IDName = 'SRV12'");
  WriteRecords("SRV1", "System", 2);
  std::uint64_t passes = run.keeper.PassCount();
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= passes + 2; }));
  EXPECT_FALSE(fs::exists(s.Engines() / (ScanQueueName(1) + ".jobs")));
  EXPECT_EQ(s.Row("SRV12"), std::make_pair(0LL, 1LL));
  run.Stop();
}

// Rows whose computer names lead out of the site's computers (from an import, or typed
// into the database by hand) are neither pinged nor opened: each is reported once, no
// file is made for it anywhere, and the other rows are scanned as before.
TEST(KeeperLoopTest, ARowNamingNoComputerIsReportedAndNotOpened) {
  KeeperSite s({{"NumProcesses", 1}});
  s.OnlyLog("SRV1", 1);
  WriteRecords("SRV1", "Application", 2);
  const std::string escape = "vardel-escape-" + std::to_string(getpid());
  const std::vector<std::string> hostile = {"../x", "x/y", "..", "C:\\x", "", "../../" + escape};
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const int type = static_cast<int>(i % 6) + 1;
    s.Execute("INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType) VALUES (?, 'CORP', ?, ?)",
              {"BAD" + std::to_string(i), hostile[i], type});
  }
  RunningKeeper run(Quick());
  EXPECT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); })) << "the good row is scanned";
  const std::uint64_t passes = run.keeper.PassCount();
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= passes + 2; }));
  run.Stop();
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    int reports = 0;
    for (const auto& record : ApplicationRecords())
      if (!record.strings.empty() && record.strings[0].find("\"" + name + "\" is not a computer name") != std::string::npos)
        ++reports;
    EXPECT_EQ(reports, 1);
  }
  EXPECT_FALSE(fs::exists(s.site.root() / "logs"));
  EXPECT_FALSE(fs::exists(s.site.root() / "X"));
  EXPECT_FALSE(fs::exists(s.site.root().parent_path() / escape));
  EXPECT_FALSE(fs::exists(s.site.root().parent_path() / platform::ToUpperAscii(escape)));
  EXPECT_EQ(std::distance(fs::directory_iterator(s.site.root() / "hosts"), fs::directory_iterator()), 2)
      << "VARDELHOST and SRV1 only";
}

// A slow engine is not a lost one: its job is waited for, never sent again while the
// engine may still read the same records, on this engine or another.
TEST(KeeperLoopTest, AJobOverdueOnALivingEngineIsWaitedForAndNeverSentTwice) {
  for (int engines : {1, 2}) {
    SCOPED_TRACE(engines);
    KeeperSite s({{"NumProcesses", engines}});
    s.OnlyLog("SRV1", 1);
    WriteRecords("SRV1", "Application", 2);
    KeeperTimings timings = Quick();
    timings.jobTimeout = 700ms;
    RunningKeeper run(timings);
    ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); }));
    // The next job goes to the next engine in turn, which is held.
    pid_t engine = std::stoi(Lines(s.Engines() / (ScanQueueName(engines) + ".started"))[0]);
    const std::uint64_t passes = run.keeper.PassCount();
    kill(engine, SIGSTOP);
    WriteRecords("SRV1", "Application", 3);
    ASSERT_TRUE(WaitFor([] { return HasRecord("the log waits for the job's answer"); }, 10s));
    ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= passes + 20; }));
    kill(engine, SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(5LL, 0LL); }));
    const std::uint64_t answered = run.keeper.PassCount();
    ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= answered + 5; }));
    std::vector<std::string> jobs = Lines(s.Engines() / (ScanQueueName(1) + ".jobs"));
    for (const auto& line : Lines(s.Engines() / (ScanQueueName(2) + ".jobs"))) jobs.push_back(line);
    EXPECT_EQ(jobs, (std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1", "SRV11|CORP|SRV1|1|3|1"}));
    EXPECT_FALSE(HasRecord("The log is free again"));
    run.Stop();
  }
}

TEST(KeeperLoopTest, PingFailuresCountOncePerComputerAndPass) {
  KeeperSite s({{"PingTest", 1}, {"PingSensitivity", 2}, {"CPURestFactor", 1200}, {"NumProcesses", 1}});
  s.Execute("DELETE FROM RegisteredServers");
  // Address 0 never answers, without sending anything anywhere.
  s.AddLog("0.0.0.0", 1);
  s.AddLog("0.0.0.0", 2);
  RunningKeeper run(Quick());
  if (!run.keeper.Settings().PingTest) GTEST_SKIP() << "no ICMP socket allowed here";
  fs::path notices = s.Engines() / "notices";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(notices); }));
  // Two watched logs, one failed pass: the notice comes only with the second pass.
  EXPECT_EQ(run.keeper.PassCount(), 1u);
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= 3; }));
  auto lines = Lines(notices);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("R_0.0.0.01|None|1|30000|Admins|"));
  EXPECT_TRUE(lines[0].ends_with("|Error|None|1000|None|0.0.0.0|Computer 0.0.0.0 stopped responding to ping (ICMP "
                                 "echo) requests."))
      << lines[0];
  EXPECT_EQ(s.Statistic("0.0.0.01_LastCheck"), "");
  run.Stop();
}

// Inside a network namespace of the test's own, 127.0.0.9 is a computer that stops
// answering until its address is brought back.
TEST(KeeperLoopTest, AComputerThatStopsAnsweringAndComesBackGivesTwoNotices) {
  if (geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip";
  KeeperSite s({{"PingTest", 1}, {"PingSensitivity", 2}, {"CPURestFactor", 200}, {"NumProcesses", 1}});
  s.Execute("DELETE FROM RegisteredServers");
  std::ofstream(s.site.AddComputer("PINGME") / "host.ini") << "[Host]\nAddress=127.0.0.9\n";
  s.AddLog("PINGME", 1);
  fs::path notices = s.Engines() / "notices";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    if (std::system("ip link set lo up && ip route del local 127.0.0.0/8 dev lo table local") != 0) _exit(78);
    int result = 0;
    {
      RunningKeeper run(Quick());
      if (!WaitFor([&] { return Lines(notices).size() == 1; }, 30s)) result = 1;
      if (std::system("ip addr add 127.0.0.9/32 dev lo") != 0) result = 79;
      if (!WaitFor([&] { return Lines(notices).size() == 2; }, 30s)) result = 2;
      run.Stop();
    }
    _exit(result);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "network namespaces are not allowed here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto lines = Lines(notices);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("|Error|None|1000|None|PINGME|Computer PINGME stopped responding"), std::string::npos);
  EXPECT_NE(lines[1].find("|Information|None|1001|None|PINGME|Computer PINGME started responding to ping (ICMP echo) "
                          "requests again."),
            std::string::npos);
  EXPECT_FALSE(s.Statistic("PINGME1_LastCheck").empty());
}

// A job whose engine has ended is lost: its row is free at the next look, however long
// a living engine would have been given, and the job goes to an engine that runs.
TEST(KeeperLoopTest, AJobWhoseEngineEndedIsFreedAtOnceAndGoesToALivingEngine) {
  KeeperSite s({{"NumProcesses", 2}});
  s.OnlyLog("SRV1", 1);
  RunningKeeper run(Quick());
  // Once the service has its channels to the engines.
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= 1; }));
  pid_t first = StartedPid(s.Engines(), ScanQueueName(1));
  kill(first, SIGSTOP);
  WriteRecords("SRV1", "Application", 2);
  // The first engine holds the job unanswered, and then ends.
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11").second == 1; }));
  kill(first, SIGKILL);
  ASSERT_TRUE(WaitFor([] { return HasRecord("scanning engine 1 has ended"); }));
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); }));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(2) + ".jobs")), std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1"});
  EXPECT_FALSE(HasRecord("did not report back"));
  // The ended engine is started again, and later jobs come to it in its turn.
  ASSERT_TRUE(WaitFor([] { return HasRecord("started its log scanning engine 1 "); }));
  ASSERT_TRUE(WaitFor([&] {
    pid_t now = StartedPid(s.Engines(), ScanQueueName(1));
    return now != 0 && now != first;
  }));
  WriteRecords("SRV1", "Application", 1);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(3LL, 0LL); }));
  // (The first engine was killed before it noted the job it held.)
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")), std::vector<std::string>{"SRV11|CORP|SRV1|1|3|1"});
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(2) + ".jobs")).size(), 1u);
  run.Stop();
}

// An editor that holds the database for seconds (a bulk import) delays a job's result;
// the result is stored when the lock ends and the log goes on at once.
TEST(KeeperLoopTest, AJobResultWaitsOutAnEditorsLock) {
  KeeperSite s({{"NumProcesses", 1}});
  s.OnlyLog("SRV1", 1);
  WriteRecords("SRV1", "Application", 2);
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); }));

  platform::ado::Connection editor;
  ASSERT_EQ(editor.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + s.database.string() + ";"), 0);
  ASSERT_EQ(editor.BeginTrans(), 0);
  ASSERT_EQ(editor.Execute("UPDATE Alarms SET Description = Description"), 0);
  WriteRecords("SRV1", "Application", 3);
  // The engine answers at once; the answer waits for the lock.
  ASSERT_TRUE(WaitFor([&] { return Lines(s.Engines() / (ScanQueueName(1) + ".jobs")).size() == 2; }));
  std::this_thread::sleep_for(5s);
  const auto released = std::chrono::steady_clock::now();
  ASSERT_EQ(editor.CommitTrans(), 0);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(5LL, 0LL); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - released, 2s);
  WriteRecords("SRV1", "Application", 1);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(6LL, 0LL); }));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")),
            (std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1", "SRV11|CORP|SRV1|1|3|1", "SRV11|CORP|SRV1|1|6|1"}));
  EXPECT_FALSE(HasRecord("could not be stored"));
  run.Stop();
}

// A database that refuses writes (a full disk) keeps the results in memory: the logs
// are scanned on from them, nothing is scanned twice, the condition is said once, and
// the results are stored when the database takes writes again.
TEST(KeeperLoopTest, ResultsTheDatabaseRefusesWaitInMemoryAndNothingIsScannedTwice) {
  KeeperSite s({{"NumProcesses", 1}});
  s.OnlyLog("SRV1", 1);
  WriteRecords("SRV1", "Application", 2);
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); }));
  s.Execute("CREATE TRIGGER DiskFull BEFORE UPDATE ON RegisteredServers "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  WriteRecords("SRV1", "Application", 3);
  ASSERT_TRUE(WaitFor([] { return HasRecord("could not be stored"); }));
  std::uint64_t passes = run.keeper.PassCount();
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= passes + 10; }));
  WriteRecords("SRV1", "Application", 2);
  ASSERT_TRUE(WaitFor([&] { return Lines(s.Engines() / (ScanQueueName(1) + ".jobs")).size() >= 3; }));
  passes = run.keeper.PassCount();
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= passes + 10; }));
  EXPECT_EQ(s.Row("SRV11"), std::make_pair(2LL, 0LL));

  s.Execute("DROP TRIGGER DiskFull");
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(7LL, 0LL); }));
  ASSERT_TRUE(WaitFor([] { return HasRecord("have been stored"); }));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")),
            (std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1", "SRV11|CORP|SRV1|1|3|1", "SRV11|CORP|SRV1|1|6|1"}));
  EXPECT_EQ(CountRecords("could not be stored"), 1);
  run.Stop();
}

// More new records than a scan reads back: the records passed over are said, with their
// number; a first scan reads the newest as registered, without a word.
TEST(KeeperLoopTest, ABurstBeyondThePriorRecordLimitIsReportedWithItsCount) {
  KeeperSite s({{"NumProcesses", 1}, {"PriorRecordLimit", 10}});
  s.OnlyLog("SRV1", 1);
  WriteRecords("SRV1", "Application", 25);
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(25LL, 0LL); }));
  WriteRecords("SRV1", "Application", 30);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(55LL, 0LL); }));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")),
            (std::vector<std::string>{"SRV11|CORP|SRV1|1|15|1", "SRV11|CORP|SRV1|1|45|1"}));
  ASSERT_EQ(CountRecords("passed over unscanned"), 1);
  EXPECT_TRUE(HasRecord("The Application log on SRV1 (SRV11, CORP) gained more records since its last scan than a "
                        "scan reads (PriorRecordLimit 10): 19 records were passed over unscanned."));
  run.Stop();
}

// Engines that end are started again, each with a record saying so.
TEST(KeeperLoopTest, EnginesThatEndAreStartedAgainWithARecordEach) {
  KeeperSite s({{"NumProcesses", 1}});
  s.OnlyLog("SRV1", 1);
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= 1; }));
  std::map<std::string, pid_t> killed;
  for (const std::string& role : {std::string("notifier"), ScanQueueName(1)}) {
    killed[role] = std::stoi(Lines(s.Engines() / (role + ".started"))[0]);
    ASSERT_EQ(kill(killed[role], SIGKILL), 0);
  }
  for (const std::string& role : {std::string("notifier"), ScanQueueName(1)}) {
    ASSERT_TRUE(WaitFor([&] {
      pid_t now = StartedPid(s.Engines(), role);
      return now != 0 && now != killed[role];
    })) << role;
  }
  EXPECT_TRUE(HasRecord("The Vardel Service's notification engine (" + kEngine + ") process " +
                        std::to_string(killed["notifier"]) +
                        ", has ended (exit code 137) within a minute of its start.  It is started again in 2 seconds."));
  EXPECT_TRUE(HasRecord("log scanning engine 1 (" + kEngine + ") process " + std::to_string(killed[ScanQueueName(1)])));
  EXPECT_TRUE(HasRecord("The Vardel Service started its notification engine"));
  EXPECT_TRUE(HasRecord("The Vardel Service started its log scanning engine 1"));
  // The new scanning engine takes the log's jobs.
  WriteRecords("SRV1", "Application", 2);
  ASSERT_TRUE(WaitFor([&] { return s.Row("SRV11") == std::make_pair(2LL, 0LL); }));
  EXPECT_EQ(Lines(s.Engines() / (ScanQueueName(1) + ".jobs")), std::vector<std::string>{"SRV11|CORP|SRV1|1|1|1"});
  run.Stop();
}

// One that ends at once is started again at a pace that slows down, never in a spin.
TEST(KeeperLoopTest, AnEngineThatEndsAtOnceIsStartedAgainAtASlowingPace) {
  KeeperSite s({{"NumProcesses", 1}});
  RunningKeeper run(Quick());
  ASSERT_TRUE(WaitFor([&] { return run.keeper.PassCount() >= 1; }));
  // From now on the notification engine ends as soon as it has started.
  std::ofstream(s.Engines() / "end-at-once").flush();
  ASSERT_EQ(kill(std::stoi(Lines(s.Engines() / "notifier.started")[0]), SIGKILL), 0);
  // Started again after 2 and 4 seconds; the next pause is 8. Waiting for the record of
  // that pause, rather than for a fixed time, leaves the count of starts right however long
  // the service takes to notice each end.
  const char* eightSeconds = "has ended (exit code 5) within a minute of its start.  It is started again in 8 seconds.";
  ASSERT_TRUE(WaitFor([&] { return HasRecord(eightSeconds); }, 30s));
  EXPECT_EQ(CountRecords("The Vardel Service started its notification engine"), 2);
  EXPECT_EQ(CountRecords("has ended (exit code 137) within a minute of its start.  It is started again in 2 seconds."),
            1);
  EXPECT_EQ(CountRecords("has ended (exit code 5) within a minute of its start.  It is started again in 4 seconds."),
            1);
  run.Stop();
}

// A stop that comes before the loop has begun is kept: the service ends, it does not
// run on.
TEST(KeeperLoopTest, AStopBeforeTheLoopBeginsIsKept) {
  KeeperSite s;
  Keeper keeper(Quick());
  ASSERT_TRUE(keeper.Prepare());
  std::thread control([&] { keeper.ServiceHandler(platform::SERVICE_CONTROL_STOP); });
  ASSERT_TRUE(WaitFor([&] { return keeper.StopRequested(); }));
  std::atomic<bool> ended{false};
  std::thread service([&] {
    keeper.ServiceMain(1, {"Vardel Service"});
    ended = true;
  });
  bool stopped = WaitFor([&] { return ended.load(); });
  if (!stopped) keeper.RequestLoopEnd();
  service.join();
  control.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(keeper.PassCount(), 0u);
  EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "1");
}

// More watched logs than the service may have files open (the limit lowered to 256 for
// the test): the service keeps its open files bounded, so every log is still opened,
// compared and given its job on every pass, and none is reported as unopenable.
TEST(KeeperLoopTest, MoreLogsThanTheOpenFileLimitAreEachCheckedOnEveryPass) {
  KeeperSite s({{"NumProcesses", 1}, {"CacheHandles", 1}, {"CPURestFactor", 4}});
  constexpr int kComputers = 160;  // two logs each: 320 logs
  std::string rows;
  for (int i = 0; i < kComputers; ++i) {
    const std::string pc = "PC" + std::to_string(i);
    s.site.AddComputer(pc);
    ASSERT_EQ(platform::RegSetText(pc, platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                   "CurrentVersion", "5.2"),
              0);
    WriteRecords(pc, "System", 1);
    WriteRecords(pc, "Security", 1);
    rows += std::string(rows.empty() ? "" : ", ") + "('" + pc + "2', 'CORP', '" + pc + "', 2), ('" + pc + "3', 'CORP', '" +
            pc + "', 3)";
  }
  s.Execute("DELETE FROM RegisteredServers");
  s.Execute("INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType) VALUES " + rows);
  // The logs whose bookmark has reached count records, with no job out.
  auto scanned = [&](int count) -> long long {
    platform::ado::Connection connection;
    platform::ado::Recordset rs;
    platform::ado::Value params[] = {count};
    if (connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + s.database.string() + ";") != 0 ||
        rs.Open("SELECT COUNT(*) AS N FROM RegisteredServers WHERE LastRecordCount = ? AND CurrentStatus = 0",
                connection, platform::ado::adOpenStatic, platform::ado::adLockReadOnly, params) != 0 ||
        rs.IsEOF())
      return -1;
    return rs.Field("N").Integer();
  };

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  RunningKeeper run(Quick());
  EXPECT_TRUE(WaitFor([&] { return scanned(1) == 2 * kComputers; }, 60s)) << scanned(1);
  // A record more in every log: every log is looked at again in the passes that follow.
  for (int i = 0; i < kComputers; ++i) {
    WriteRecords("PC" + std::to_string(i), "System", 1);
    WriteRecords("PC" + std::to_string(i), "Security", 1);
  }
  EXPECT_TRUE(WaitFor([&] { return scanned(2) == 2 * kComputers; }, 60s)) << scanned(2);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++files;
  EXPECT_LT(files, 256u);
  run.Stop();
  EXPECT_FALSE(HasRecord("could not be opened"));
}

TEST(KeeperJobAllowanceTest, RestsPerRecordAndAlarmAndTheJobsAhead) {
  KeeperSettings settings;
  settings.CPURestFactor = 4000;  // 4 ms per record and per alarm
  settings.PriorRecordLimit = 100;
  const struct {
    std::int64_t records, alarms, milliseconds;
  } cases[] = {
      {0, 0, 4000 + 100 * 4},                 // the rest after the job, and room for growth
      {50, 0, 4000 + 150 * 4},                // the records between bookmark and end
      {50, 3, 4000 + 150 * 4 * (1 + 2 * 3)},  // each alarm, allowed and denied
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JobAllowance(settings, c.records, c.alarms).count(), c.milliseconds) << c.records << " " << c.alarms;
  }
  settings.TurboScan = true;
  EXPECT_EQ(JobAllowance(settings, 0, 0).count(), 4000 + 100);
  // Where a job starts, and how many records it reads to the log's end.
  EXPECT_EQ(RecordsOfJob(false, 10, 1, JobStart{4, 1}), 7);    // record count: from 4 to 10
  EXPECT_EQ(RecordsOfJob(false, 10, 20, JobStart{10, 25}), 5);  // ordinal: 25 to 29
  EXPECT_EQ(RecordsOfJob(true, 10, 20, JobStart{27, 20}), 3);   // channel: 27 to 29
}

// A term signal (systemd, kill) stops the service as the stop control does; a service
// killed outright takes its engines with it.
TEST(KeeperProgramTest, ATermSignalStopsInOrderAndAKilledServiceLeavesNoEngine) {
  KeeperSite s;
  ASSERT_EQ(RunKeeperProgram({"install"}), 0);
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  platform::SC_HANDLE service = platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS);
  ASSERT_NE(service, 0u);
  auto parentOf = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
  };
  auto enginePids = [&] {
    std::vector<pid_t> pids;
    for (const std::string& role : {std::string("notifier"), ScanQueueName(1), ScanQueueName(2)}) pids.push_back(StartedPid(s.Engines(), role));
    return pids;
  };
  for (int signal : {SIGTERM, SIGKILL}) {
    fs::remove_all(s.Engines());
    ASSERT_TRUE(platform::StartService(service)) << platform::GetLastError();
    platform::SERVICE_STATUS status;
    ASSERT_TRUE(WaitFor([&] {
      return platform::QueryServiceStatus(service, &status) && status.dwCurrentState == platform::SERVICE_RUNNING;
    }));
    std::vector<pid_t> engines = enginePids();
    pid_t keeper = parentOf(engines[0]);
    ASSERT_GT(keeper, 1);
    ASSERT_EQ(kill(keeper, signal), 0);
    for (pid_t engine : engines) {
      EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessAlive(engine); }, 30s)) << signal;
    }
    EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessAlive(keeper); }, 30s)) << signal;
    if (signal == SIGTERM) {
      // In order: the engines were told to end, and the service said it stopped.
      EXPECT_EQ(s.registry.GetKeyValue(kSettingsKey, "ProcessStop"), "1");
      ASSERT_TRUE(platform::QueryServiceStatus(service, &status));
      EXPECT_EQ(status.dwCurrentState, platform::SERVICE_STOPPED);
    }
  }
  EXPECT_EQ(RunKeeperProgram({"uninstall"}), 0);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

// Help or an unknown argument, to the service and to the engines it starts: the usage,
// and no site folder made for it.
TEST(KeeperProgramTest, HelpAndUnknownArgumentsPrintTheUsageAndCreateNothing) {
  testing_support::TempSite site;
  fs::path nowhere = site.root() / "not-a-site";
  setenv("VARDEL_SITE", nowhere.c_str(), 1);
  const struct {
    const char* program;
    const char* argument;
    int code;
    bool onOutput;
  } cases[] = {
      {"VardelKeeper", "--help", 0, true},  {"VardelKeeper", "-h", 0, true},
      {"VardelKeeper", "--bogus", 2, false}, {"VardelKeeper", "start", 2, false},
      {"VardelSweep", "--help", 0, true},   {"VardelSweep", "--bogus", 2, false},
      {"VardelCourier", "--help", 0, true}, {"VardelCourier", "start", 2, false},
  };
  for (const auto& c : cases) {
    vardel::site::testing::ToolResult result =
        vardel::site::testing::RunProgram(std::string(VARDEL_BINARY_DIR) + "/bin/" + c.program, {c.argument});
    EXPECT_EQ(result.status, c.code) << c.program << " " << c.argument;
    const std::string& heard = c.onOutput ? result.out : result.err;
    EXPECT_TRUE(heard.starts_with("Usage: " + std::string(c.program)))
        << c.program << " " << c.argument << ": " << heard;
    EXPECT_FALSE(fs::exists(nowhere)) << c.program << " " << c.argument;
  }
}

// A service that stops during its start: the site tool says so at once instead of
// waiting for a run that never comes.
TEST(KeeperProgramTest, TheSiteToolReportsAServiceThatStopsDuringItsStart) {
  KeeperSite s;
  platform::HANDLE taken = platform::CreateMailslot("\\\\.\\mailslot\\" + std::string(kJobDoneSlotName), 401, 0);
  ASSERT_NE(taken, platform::INVALID_HANDLE_VALUE);
  ASSERT_EQ(RunKeeperProgram({"install"}), 0);
  auto started = std::chrono::steady_clock::now();
  vardel::site::testing::ToolResult result = vardel::site::testing::RunTool(
      "vardel-site", {"--site", s.site.root().string(), "service", "start", "Vardel Service"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Vardel Service stopped during its start"), std::string::npos) << result.err;
  // The stop sequence's grace for the engines, and no more.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(RunKeeperProgram({"uninstall"}), 0);
  platform::CloseHandle(taken);
}
