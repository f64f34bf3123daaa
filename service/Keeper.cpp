// The monitoring service.
#include "service/Keeper.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common/ChannelNames.h"
#include "common/JobDoneStatement.h"
#include "common/JobMessages.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "config/modConfigDatabase.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EventLog.h"
#include "platform/mutex/Mutex.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "service/ScanJobs.h"

namespace vardel {

namespace fs = std::filesystem;
using namespace platform::ado;
using platform::DWORD;

// Runs the monitoring service. Main handles install and uninstall, or hands control to the service
// dispatcher; its ServiceMain then runs MonitorLogs on that thread. MonitorLogs prepares the site
// and starts one notification engine and NumProcesses scanning engines. It then walks
// RegisteredServers pass after pass. Each row is pinged and its log opened, and a log with new
// records gets a job message on the next live engine's mailslot. That job is tracked in jobsOut_
// until a job-done statement frees it or WatchJobOut times it out. Results go to the database
// through unstoredResults_, which holds them while the database refuses them. A stop waits for
// EndLoop to release connectionReleased_, gives the engines time, then ends and reaps them.
const std::string_view kNoDatabaseText =
    "The Vardel Service was unable to connect to the log registration database.  Possible causes for this error "
    "include 1.) the config.mdb file has been deleted from the Vardel Enterprise folder, or 2.) the Vardel "
    "Service Account does not have full permission to access the HKLM\\Software\\QuillonSoft\\Vardel section of "
    "the registry.";

namespace {

constexpr std::string_view kSocketsText =
    "The Microsoft Windows Sockets library could not be initialized on this system.  No ping testing of servers "
    "will take place when monitoring logs.";
constexpr std::string_view kNoJobDoneChannelText =
    "The Vardel Service was unable to create a necessary incoming communication channel.  The service will now "
    "terminate.";
constexpr std::string_view kNoScannerChannelText =
    "The Vardel Service was unable to open up communication channels with its log scanning engine(s).  The "
    "service will now terminate";
constexpr std::string_view kNoNotifierChannelText =
    "The Vardel Service was unable to open up communication channels with its notification engine.  The service "
    "will now terminate";
// Used both for marking a row's status and for deleting a DeleteMe row: up to 51 tries,
// rowRetryPause apart.
constexpr int kRowAttempts = 51;
// 600000 ms is ten minutes. It is the base of every job's time limit, before the job's own
// allowance is added.
constexpr std::chrono::milliseconds kJobGrace{600000};
// Texts quoted in event-log reports (job-done messages, ping notices) are cut to 400 characters by
// Cut.
constexpr std::size_t kReportedTextLimit = 400;

// Zero or negative waits return at once, so a zero LoopRest or timing means no pause at all.
void Sleep(std::chrono::milliseconds wait) {
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kReportedTextLimit)));
}

std::string ThisComputerName() {
  char buffer[255] = {};
  DWORD size = 254;
  // An empty name is returned when the lookup fails. On success, size holds the length written, so
  // the name is taken without its terminator.
  if (!platform::GetComputerName(buffer, &size)) return {};
  return std::string(buffer, size);
}

// The error's name, or its number when it has no name here.
std::string ErrorText(DWORD error) {
  // ERROR_SUCCESS here means the reader left no last error, so a fixed sentence replaces the
  // meaningless "success".
  if (error == platform::ERROR_SUCCESS) return "the event-log reader gave no reason";
  std::string_view name = platform::Win32ErrorName(error);
  return name == "ERROR_UNKNOWN" ? "error " + std::to_string(error) : std::string(name);
}

// These outcomes of a pass keep the service running. Any other HRESULT from WalkRows makes
// MonitorLogs report it and shut down.
bool BenignPassError(HRESULT hr) {
  return hr == S_OK || hr == adErrNoCurrentRecord || hr == DB_E_ERRORSOCCURRED || hr == DB_E_BADBOOKMARK;
}

}  // namespace

// Rows are matched without regard to case: ("srv1","corp") and ("SRV1","CORP") give one key. The
// 0x1f separator keeps ("AB","C") apart from ("A","BC").
std::string RowKey(std::string_view idName, std::string_view domain) {
  return platform::ToUpperAscii(idName) + '\x1f' + platform::ToUpperAscii(domain);
}

std::chrono::milliseconds JobAllowance(const KeeperSettings& s, std::int64_t records, std::int64_t alarms) {
  // The engines rest after each record and each alarm (not at all in turbo mode); a
  // millisecond each is kept for the reading itself.
  std::int64_t rest = std::max<std::int64_t>(1, RestWaitsFor(s.CPURestFactor, s.TurboScan).scannerRecordWait);
  std::int64_t read = std::max<std::int64_t>(0, records) + std::max<std::int64_t>(0, s.PriorRecordLimit);
  std::int64_t perRecord = rest * (1 + 2 * std::max<std::int64_t>(0, alarms));
  return std::chrono::milliseconds(std::int64_t{s.CPURestFactor} + read * perRecord);
}

// n is the log's record count and o its oldest record number, so the last record is o+n-1. A
// channel log is read from Field5 to that last record. A classic log with o up to 1 counts from
// Field5 within n. Otherwise it counts from Field6; for example, n=10, o=21 and Field6=25 give
// 30-25+1 = 6 records.
std::int64_t RecordsOfJob(bool channel, std::int32_t n, std::int32_t o, const JobStart& start) {
  std::int64_t last = std::int64_t{o} + n - 1;
  if (channel) return last - start.Field5 + 1;
  if (o <= 1) return std::int64_t{n} - start.Field5 + 1;
  return last - start.Field6 + 1;
}

Keeper::Keeper(KeeperTimings timings) : timings_(timings) {
  // An own-process service that accepts stop, pause/continue and shutdown. It asks the manager to
  // allow two seconds between status reports.
  status_.dwServiceType = platform::SERVICE_WIN32_OWN_PROCESS;
  status_.dwControlsAccepted = platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_PAUSE_CONTINUE |
                               platform::SERVICE_ACCEPT_SHUTDOWN;
  status_.dwWaitHint = 2000;
}

Keeper::~Keeper() {
  // Normally EndLoop has already closed and dropped the connection; this covers a Keeper that
  // never reached it.
  if (connection_) connection_->Close();
}

void Keeper::Write(const std::string& text, std::int16_t type) {
  writer_.WriteEvent(text, type, std::string(kVardelServiceSource));
}

// Exit code and checkpoint are reset on every report. Before RegisterServiceCtrlHandler has given
// a handle, only the stored status changes.
void Keeper::Report(DWORD state) {
  std::lock_guard lock(statusLock_);
  status_.dwCurrentState = state;
  status_.dwWin32ExitCode = 0;
  status_.dwCheckPoint = 0;
  status_.dwWaitHint = 2000;
  if (statusHandle_) platform::SetServiceStatus(statusHandle_, status_);
}

constexpr const char* kNetApiControlProgId = "VBNETAPILib.VBNetAPI";

// Main calls this before install and uninstall too, so both need everything set up here, the
// database included. A false return makes Main exit with 1.
bool Keeper::Prepare() {
  // A service whose network-administration control is not registered does not start.
  if (platform::FAILED(netApiControl_.Create(kNetApiControlProgId))) return false;
  isVistaHost_ = IsLocalVistaOrLater();
  if (isVistaHost_) {
    std::int32_t hr = 0;
    // Only a host of the channel-log generation needs the channel reader. Elsewhere it stays
    // uncreated, and LogHandles is given no reader.
    if (!channelReader_.Create(&hr)) {
      Write("VardelKeeper\tThe Vista event-log reader " + std::string(kChannelReaderProgId) +
                " could not be created (error " + std::to_string(hr) + ").  The Vardel Service cannot start.",
            1);
      return false;
    }
  }
  // LoadKeeperSettings reports its own problems through Write. An empty result stops the start.
  settings_ = LoadKeeperSettings(registry_, [this](const std::string& text, std::int16_t type) { Write(text, type); });
  if (!settings_) return false;
  pingTest_ = settings_->PingTest;
  // A socket library that will not start does not stop the service. Ping testing is switched off
  // for this run, and a warning is written.
  if (pingTest_ && !pinger_.SocketsInitialize()) {
    pingTest_ = false;
    Write(std::string(kSocketsText), 2);
  }
  logHandles_ = std::make_unique<LogHandles>(isVistaHost_ ? &channelReader_ : nullptr, settings_->CacheHandles,
                                             isVistaHost_);
  skipped_ = std::make_unique<SkippedLogReporter>(
      [this](const std::string& text, std::int16_t type) { Write(text, type); });
  if (!OpenConfigDatabase()) {
    Write(std::string(kNoDatabaseText), 1);
    return false;
  }
  return true;
}

bool Keeper::OpenConfigDatabase() {
  connection_ = std::make_unique<Connection>();
  // The configuration program may hold the database for seconds (a bulk import, a slow
  // edit); the service's statements wait that out.
  connection_->SetBusyTimeout(static_cast<int>(timings_.databaseLockWait.count()));
  const std::string& path = settings_->ConfigMDBPath;
  // The older provider string is tried first, and OpenConfigDatabaseJet4 only when it fails. Only
  // when both fail is the last error reported and the connection dropped, which fails Prepare.
  if (connection_->Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path + ";") != S_OK &&
      !OpenConfigDatabaseJet4(*connection_, path)) {
    const Error& error = connection_->LastError();
    Write(error.source + "\t" + error.description, 1);
    connection_.reset();
    return false;
  }
  // Every log that was waiting for a scan job when the service last ended is free again.
  if (connection_->Execute("UPDATE RegisteredServers SET CurrentStatus = 0 WHERE CurrentStatus = 1") != S_OK) {
    connection_->ClearError();
  }
  // Created empty here. WalkRows opens it afresh at the start of every pass, and MonitorLogs
  // closes it between passes.
  serverRecordset_ = std::make_unique<Recordset>();
  return true;
}

int Keeper::Main(const std::vector<std::string>& args) {
  std::string joined;
  // Arguments are joined with blanks, lowered and trimmed, so {" Install "} and {"INSTALL"} both
  // give "install".
  for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
  std::string command = platform::ToLowerAscii(joined);
  command.erase(0, command.find_first_not_of(' '));
  command.erase(command.find_last_not_of(' ') + 1);
  bool install = command == "install" || command == "uninstall";
  // Start arguments of the service manager are the service's; anything else given by
  // hand is not a command of this program, and nothing is touched for it.
  if (!install && !command.empty() && !platform::StartedByServiceManager()) {
    bool help = command == "--help" || command == "-h" || command == "/?" || command == "help";
    (help ? std::cout : std::cerr) << "Usage: VardelKeeper [install | uninstall]\n"
                                      "  install    registers the Vardel Service with the service manager\n"
                                      "  uninstall  removes it\n"
                                      "Without an argument the program runs as the service, started by the "
                                      "service manager.\n";
    // The help forms print to standard output and exit 0; any other unknown text prints the same
    // usage to standard error and exits 2.
    return help ? 0 : 2;
  }
  // Install and uninstall return before the service runs, so only a service run needs the signal
  // thread.
  if (!install) StopOnTerminationSignals();
  if (!Prepare()) return 1;
  if (command == "install") {
    Install();
    return 0;
  }
  if (command == "uninstall") {
    Uninstall();
    return 0;
  }
  // The dispatcher calls ServiceMain for the service and passes refused controls to
  // ReportRefusedControl. Its success decides the exit code.
  bool ok = platform::StartServiceCtrlDispatcher(
      {{std::string(kKeeperServiceName),
        [this](DWORD argc, const std::vector<std::string>& argv) { ServiceMain(argc, argv); },
        [this](DWORD control, std::uint32_t user, std::uint32_t process) { ReportRefusedControl(control, user, process); }}});
  return ok ? 0 : 1;
}

void Keeper::ReportRefusedControl(DWORD control, std::uint32_t user, std::uint32_t process) {
  // Due decides per user whether a report is due now. When it gives nothing, the refusal goes
  // unreported, so a flood of refused requests does not flood the event log.
  const auto unreported = refusedControls_.Due(user);
  if (!unreported) return;
  platform::MailslotSender sender{true, process, user, {}};
  std::string text = "A " + std::string(control == platform::SERVICE_CONTROL_STOP ? "stop" : "control") +
                     " request for the Vardel Service was refused, because it came from a process that runs neither "
                     "as the service's user nor as root: " +
                     SenderText(&sender) + "." + RefusedSince(*unreported, "requests");
  Write(text, 2);
}

void Keeper::Install() {
  // Registers this executable, found through /proc/self/exe, as a demand-start service of its own
  // process. Handles are closed only when they were obtained.
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Quoted, so that a program folder with blanks in its name still starts.
  std::string image = "\"" + self.string() + "\"";
  platform::SC_HANDLE service = platform::CreateService(
      manager, kKeeperServiceName, kKeeperServiceName, platform::SERVICE_ALL_ACCESS,
      platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL, image);
  if (service) platform::CloseServiceHandle(service);
  if (manager) platform::CloseServiceHandle(manager);
}

void Keeper::Uninstall() {
  // Removes the registration that Install made. Nothing is reported either way, and Main returns
  // 0.
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
  platform::SC_HANDLE service = platform::OpenService(manager, kKeeperServiceName, platform::SERVICE_ALL_ACCESS);
  platform::DeleteService(service);
  if (service) platform::CloseServiceHandle(service);
  if (manager) platform::CloseServiceHandle(manager);
}

void Keeper::ServiceMain(DWORD, const std::vector<std::string>&) {
  // Running is set before a stop can arrive (the handler is not yet registered), so a
  // stop that comes at once is kept.
  serviceRunning_ = !stopRequested_;
  statusHandle_ = platform::RegisterServiceCtrlHandler(kKeeperServiceName,
                                                       [this](DWORD control) { ServiceHandler(control); });
  Report(platform::SERVICE_START_PENDING);
  // The whole monitoring loop runs here. It returns only after EndLoop, which also starts the stop
  // sequence if no stop was requested.
  MonitorLogs();
  // The engines end with the thread that started them: this one stays until the stop
  // sequence has given them their time to end in order.
  while (!stopSequenceDone_) Sleep(std::chrono::milliseconds(20));
}

void Keeper::StopOnTerminationSignals() {
  // The signals are blocked before this thread starts any other. Threads started afterwards
  // inherit the block, so SIGTERM and SIGINT wait for sigwait instead of ending the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([this, signals] {
    int received = 0;
    // sigwait returns 0 once a signal is taken. The first such signal starts one stop, and the
    // detached thread then ends.
    while (sigwait(&signals, &received) != 0) {
    }
    ServiceHandler(platform::SERVICE_CONTROL_STOP);
  }).detach();
}

// Called from the manager's handler, from the signal thread, or from EndLoop. A stop blocks its
// caller until the whole stop sequence is done.
void Keeper::ServiceHandler(DWORD control) {
  switch (control) {
    case platform::SERVICE_CONTROL_STOP: {
      stopRequested_ = true;
      serviceRunning_ = false;
      // A second stop (the control beside a signal) finds the sequence under way.
      if (stopSequenceStarted_.exchange(true)) break;
      Report(platform::SERVICE_STOP_PENDING);
      // EndLoop sets connectionReleased_ once the database, channels and mutexes are let go.
      // Re-reporting every 20 ms keeps the manager seeing progress meanwhile.
      while (!connectionReleased_) {
        Report(platform::SERVICE_STOP_PENDING);
        Sleep(std::chrono::milliseconds(20));
      }
      // EndLoop has already set ProcessStop to 1. These stopGraceSteps steps give the engines time
      // to end on their own before they are terminated.
      for (int i = 0; i < timings_.stopGraceSteps; ++i) {
        Report(platform::SERVICE_STOP_PENDING);
        Sleep(timings_.stopGraceStep);
      }
      std::vector<platform::ProcessHandle> engines = EngineProcesses();
      // Ends them in reverse start order: the highest-numbered scanning engine first, the
      // notification engine at index 0 last.
      for (auto it = engines.rbegin(); it != engines.rend(); ++it) {
        if (*it) platform::TerminateProcess(*it, 0);
      }
      // Collect them, so that no ended engine lingers as a zombie of the service.
      for (const auto& engine : engines) {
        // Waits at most two seconds for each engine.
        if (engine) platform::WaitForProcess(engine, 2000);
      }
      // Lets ServiceMain, which waits on this flag, return, so the thread that started the engines
      // outlives their ends.
      stopSequenceDone_ = true;
      Report(platform::SERVICE_STOPPED);
      break;
    }
    case platform::SERVICE_CONTROL_PAUSE:
      Report(platform::SERVICE_PAUSED);
      break;
    case platform::SERVICE_CONTROL_CONTINUE:
      Report(platform::SERVICE_RUNNING);
      break;
    default: {
      // Any other control, such as an interrogation, is answered with the unchanged status.
      std::lock_guard lock(statusLock_);
      if (statusHandle_) platform::SetServiceStatus(statusHandle_, status_);
    }
  }
}

// A copy taken under the lock. The stop sequence works on this snapshot while SuperviseEngines may
// still replace entries.
std::vector<platform::ProcessHandle> Keeper::EngineProcesses() {
  std::lock_guard lock(enginesLock_);
  return engineProcesses_;
}

std::int32_t Keeper::NextScannerIndex() {
  // A round robin over 1..NumProcesses. With 3 engines the turn goes 0→1, 1→2, 2→3, 3→1. A turn
  // above a lowered NumProcesses also restarts at 1.
  if (scannerIndex_ == 0 || scannerIndex_ >= settings_->NumProcesses) {
    scannerIndex_ = 1;
  } else {
    ++scannerIndex_;
  }
  return scannerIndex_;
}

bool Keeper::EngineEnded(std::int32_t index) {
  std::lock_guard lock(enginesLock_);
  // Index 0 is the notification engine, and it, like any index beyond the list, reports "not
  // ended". An empty handle counts as ended, and the zero-millisecond wait only polls.
  if (index < 1 || static_cast<std::size_t>(index) >= engineProcesses_.size()) return false;
  const platform::ProcessHandle& engine = engineProcesses_[static_cast<std::size_t>(index)];
  return !engine || platform::WaitForProcess(engine, 0) == platform::WAIT_OBJECT_0;
}

pid_t Keeper::EnginePid(std::int32_t index) {
  std::lock_guard lock(enginesLock_);
  if (index < 1 || static_cast<std::size_t>(index) >= engineProcesses_.size()) return 0;
  // The pid at job time is compared with this later, so a restarted engine (same index, new pid)
  // shows that the job sent to the old one is lost.
  return engineProcesses_[static_cast<std::size_t>(index)].pid;
}

std::int32_t Keeper::EngineForJob() {
  std::int32_t first = NextScannerIndex();
  // Ended engines are passed over. For example, with 3 engines and the turn at 1, first becomes 2;
  // if engine 2 has ended, the turn moves to 3, which is returned while it runs.
  for (std::int32_t index = first; EngineEnded(index);) {
    index = NextScannerIndex();
    // Every engine has ended: the job goes where the turn says, and is freed again.
    if (index == first) break;
  }
  return scannerIndex_;
}

std::int64_t Keeper::AlarmCount() {
  // Counted once per pass, because MonitorLogs resets the cache to -1 after each pass. A failed
  // count is cached as 0.
  if (alarmCount_ >= 0) return alarmCount_;
  Recordset count;
  alarmCount_ = 0;
  if (count.Open("SELECT COUNT(*) AS N FROM Alarms", *connection_) == S_OK && !count.IsEOF()) {
    alarmCount_ = count.Field("N").Integer();
  } else {
    connection_->ClearError();
  }
  count.Close();
  return alarmCount_;
}

// ---- Start-up ----

void Keeper::ClearWorkspace() {
  std::string install = vardel::Settings(registry_).Text("InstallPath");
  if (install.empty()) return;
  // An InstallPath that starts with "/" is used as it is; any other is taken as a Windows path and
  // mapped. With no mapping, nothing is cleared.
  std::optional<fs::path> folder = install.starts_with("/") ? std::optional<fs::path>(fs::path(install) / "Workspace")
                                                            : platform::MapWindowsPath(install + "\\Workspace");
  if (!folder) return;
  std::error_code error;
  for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    // Only regular files not starting with "." are removed. The first failure ends the clearing
    // and leaves the rest.
    if (!it->is_regular_file() || it->path().filename().string().starts_with(".")) continue;
    if (!fs::remove(it->path(), error) || error) return;
  }
}

void Keeper::SetProcessStopValue(std::int32_t value) {
  // 0 at start-up and 1 in EndLoop. The engines watch this value and end when it turns 1, as the
  // sweep tests show. The 4 is the value's size.
  registry_.SetKeyValue(kSettingsKey, "ProcessStop", RegValue(value), 4);
}

bool Keeper::CreateJobDoneChannel() {
  jobDoneChannel_ = std::make_unique<cvbMailslot>(cvbMailslot::Build::Service);
  // The service creates this mailslot (true) while it only opens the engines' ones (false).
  // Failing it ends StartUp, since no job could ever be reported back.
  if (!jobDoneChannel_->InitializeMailslot(kJobDoneSlotName, true)) {
    Write(std::string(kNoJobDoneChannelText), 1);
    return false;
  }
  return true;
}

void Keeper::ApplyTemplateNames() {
  std::string domain = vardel::Settings(registry_).Text("DefaultDomain");
  std::string computer = ThisComputerName();
  // Rows _TEMPLATE1 to _TEMPLATE6 take this computer's name plus their digit, and the default
  // domain. For a computer SRV, _TEMPLATE2 becomes SRV2. A failed update is cleared and the next
  // name is tried.
  for (int i = 1; i <= 6; ++i) {
    std::string idName = computer + std::to_string(i);
    Value templateName = "_TEMPLATE" + std::to_string(i);
    // The names are bound, never pasted: a domain with a quote in it is a name like any other.
    Value servers[] = {idName, computer, domain, templateName};
    if (connection_->Execute("UPDATE RegisteredServers SET IDName = ?, ComputerName = ?, [Domain] = ? WHERE IDName = ?",
                             servers) != S_OK) {
      connection_->ClearError();
    }
    Value links[] = {idName, domain, templateName};
    // The two link tables follow the same renaming, so alarms and notifications stay attached to
    // the renamed rows.
    for (std::string_view table : {"AlarmsForLogs", "NotificationsForLogs"}) {
      std::string sql = "UPDATE " + std::string(table) + " SET IDName = ?, [Domain] = ? WHERE IDName = ?";
      if (connection_->Execute(sql, links) != S_OK) connection_->ClearError();
    }
  }
}

void Keeper::StartEngines() {
  const KeeperSettings& s = Settings();
  engineStarts_.clear();
  // Index 0 of engineStarts_ and engineProcesses_ is the notification engine. Indices
  // 1..NumProcesses are the scanning engines, each given its own queue name as last argument.
  engineStarts_.push_back(EngineStart{platform::SplitCommandLine(s.NotifyEXE), {}, {}, 0, false});
  for (int i = 1; i <= s.NumProcesses; ++i) {
    auto argv = platform::SplitCommandLine(s.ScannerEXE);
    argv.push_back(ScanQueueName(i));
    engineStarts_.push_back(EngineStart{std::move(argv), {}, {}, 0, false});
  }
  {
    std::lock_guard lock(enginesLock_);
    engineProcesses_.assign(engineStarts_.size(), platform::ProcessHandle{});
  }
  for (std::size_t i = 0; i < engineStarts_.size(); ++i) {
    if (!StartEngine(i)) {
      const auto& argv = engineStarts_[i].argv;
      // A failed start is only a warning, because SuperviseEngines finds the empty handle and
      // keeps trying.
      Write("The Vardel Service could not start the program " + (argv.empty() ? std::string("(none)") : argv[0]) +
                " (error " + std::to_string(platform::GetLastError()) + ").",
            2);
    }
  }
  // Gives the engines time to create their mailslots before OpenEngineChannels tries to open them.
  Sleep(timings_.engineStartWait);
}

platform::ProcessHandle Keeper::StartEngine(std::size_t i) {
  EngineStart& start = engineStarts_[i];
  platform::ProcessHandle process;
  platform::ProcessOptions options;
  // Started from the monitoring thread, the engines end with it.
  options.endWithStarter = true;
  if (!start.argv.empty()) process = platform::CreateProcess(start.argv, options);
  // The start time is kept even when the start failed, so that SuperviseEngines counts a failed
  // start as a quick end.
  start.started = std::chrono::steady_clock::now();
  std::lock_guard lock(enginesLock_);
  engineProcesses_[i] = process;
  return process;
}

void Keeper::SuperviseEngines() {
  using namespace std::chrono;
  constexpr auto kSteadyRun = minutes(1);
  constexpr auto kFirstPause = seconds(2);
  constexpr auto kLongestPause = minutes(5);
  const auto now = steady_clock::now();
  for (std::size_t i = 0; i < engineStarts_.size(); ++i) {
    EngineStart& start = engineStarts_[i];
    platform::ProcessHandle process;
    {
      std::lock_guard lock(enginesLock_);
      process = engineProcesses_[i];
    }
    auto name = [&start, i] {
      return (i == 0 ? std::string("notification engine") : "log scanning engine " + std::to_string(i)) + " (" +
             (start.argv.empty() ? std::string() : start.argv[0]) + ")";
    };
    // An engine is in one of two states here. Either it is checked for an end, or it is waiting
    // for start.next before it is started again.
    if (!start.waiting) {
      if (process && platform::WaitForProcess(process, 0) != platform::WAIT_OBJECT_0) continue;
      DWORD code = 0;
      std::string how = "could not be started";
      if (process) {
        how = platform::GetExitCodeProcess(process, &code) ? "has ended (exit code " + std::to_string(code) + ")"
                                                            : "has ended";
        how = "process " + std::to_string(process.pid) + ", " + how;
      }
      // An end within a minute of the start adds one quick end. A longer run resets the count to
      // 0, and the engine is then restarted at once.
      start.quickEnds = now - start.started < kSteadyRun ? start.quickEnds + 1 : 0;
      // The pause doubles from two seconds: 1→2 s, 2→4 s, …, 8→256 s, 9→512 s, cut to 300 s. The
      // shift is capped at 10.
      auto pause = start.quickEnds == 0 ? steady_clock::duration::zero()
                                        : duration_cast<steady_clock::duration>(
                                              std::min<milliseconds>(kFirstPause * (1 << std::min(start.quickEnds - 1, 10)),
                                                                     kLongestPause));
      start.next = now + pause;
      start.waiting = true;
      if (pause > steady_clock::duration::zero()) {
        Write("The Vardel Service's " + name() + " " + how + " within a minute of its start.  It is started again in " +
                  std::to_string(duration_cast<seconds>(pause).count()) + " seconds.",
              2);
        continue;
      }
      Write("The Vardel Service's " + name() + " " + how + ".  It is started again.", 2);
    }
    if (now < start.next) continue;
    start.waiting = false;
    if (platform::ProcessHandle started = StartEngine(i)) {
      Write("The Vardel Service started its " + name() + " again (process " + std::to_string(started.pid) + ").", 3);
    }
  }
}

bool Keeper::OpenEngineChannels() {
  // The scanning engines' mailslots are opened in index order, each up to channelAttempts times,
  // channelRetryPause apart.
  for (int i = 1; i <= Settings().NumProcesses; ++i) {
    auto channel = std::make_unique<cvbMailslot>(cvbMailslot::Build::Service);
    bool opened = false;
    for (int attempt = 1; attempt <= timings_.channelAttempts && !opened; ++attempt) {
      if (attempt > 1) Sleep(timings_.channelRetryPause);
      opened = channel->InitializeMailslot(ScanQueueName(i), false);
    }
    // Kept even when opening failed, so scannerChannels_[i-1] stays engine i's channel.
    scannerChannels_.push_back(std::move(channel));
    if (!opened) {
      Write(std::string(kNoScannerChannelText), 1);
      return false;
    }
  }
  // Set only once every scanning engine's channel is open.
  engineChannelsOpen_ = true;
  notifierChannel_ = std::make_unique<cvbMailslot>(cvbMailslot::Build::Service);
  if (!notifierChannel_->InitializeMailslot(kNotificationQueueName, false)) {
    Write(std::string(kNoNotifierChannelText), 1);
    return false;
  }
  return true;
}

bool Keeper::StartUp() {
  ClearWorkspace();
  SetProcessStopValue(0);
  // Each named mutex is created owned and released at once, so it exists for the engines while
  // nobody holds it.
  sweepMutex_ = platform::CreateMutex(true, kSweepMutexName);
  if (sweepMutex_) platform::ReleaseMutex(sweepMutex_);
  jobDoneMutex_ = platform::CreateMutex(true, kJobDoneMutexName);
  if (jobDoneMutex_) platform::ReleaseMutex(jobDoneMutex_);
  // The job-done channel must exist before the engines start, since they report to it.
  if (!CreateJobDoneChannel()) return false;
  StampConfigChange(registry_);
  ApplyTemplateNames();
  StartEngines();
  return OpenEngineChannels();
}

// ---- The loop ----

void Keeper::MonitorLogs() {
  // A stop that came before this point, or a failed start-up, skips the loop, and EndLoop then
  // stops the service.
  if (!serviceRunning_ || !StartUp()) {
    serviceRunning_ = false;
  } else {
    // Running is reported once the service can serve: its job-done channel made, its
    // engines started and reached. One that fails its start goes from START_PENDING to
    // STOPPED, so whoever waits for RUNNING learns that it did not start.
    std::lock_guard lock(statusLock_);
    // A stop that arrived during start-up has already reported STOP_PENDING. Reporting RUNNING
    // over it is skipped.
    if (!stopRequested_) {
      status_.dwCurrentState = platform::SERVICE_RUNNING;
      if (statusHandle_) platform::SetServiceStatus(statusHandle_, status_);
    }
  }
  while (serviceRunning_) {
    pingedThisPass_.clear();
    HRESULT failure = WalkRows();
    // Every row's stamp is in the registry by the end of its pass.
    WriteStamps();
    if (!serviceRunning_) break;
    SuperviseEngines();
    // A pass that failed for another reason is reported with the error of whichever object holds
    // that number, and ends the loop.
    if (!BenignPassError(failure)) {
      const Error& error = connection_->LastError().number == failure ? connection_->LastError()
                                                                       : serverRecordset_->LastError();
      Write("The following error was detected, and the Vardel Service is shutting down..\r\nError #" +
                std::to_string(failure) + "\r\nError details: " + error.description,
            1);
      break;
    }
    const KeeperSettings& s = Settings();
    bool stopped = false;
    // The rest is sliced so that a stop is seen quickly. For example, CPURestFactor 4000 with
    // LoopRest 100 gives 40 sleeps of 100 ms, with a check for a stop after each.
    for (std::int32_t k = 1; k <= s.CPURestFactor / s.LoopRest; ++k) {
      Sleep(std::chrono::milliseconds(s.LoopRest));
      if (!serviceRunning_) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
    serverRecordset_->Close();
    // Between passes, results are collected with the recordset closed.
    ProcessJobDoneMessages();
    alarmCount_ = -1;
    ++passes_;
  }
  EndLoop();
}

HRESULT Keeper::WalkRows() {
  Recordset& rs = *serverRecordset_;
  rs.Close();
  // Opened dynamic with optimistic locking, so rows can be marked and deleted in place. An empty
  // table makes a pass that succeeds at once.
  HRESULT hr = rs.Open("SELECT * FROM RegisteredServers", *connection_, adOpenDynamic, adLockOptimistic);
  if (hr != S_OK) return hr;
  if (rs.IsBOF() && rs.IsEOF()) return S_OK;
  while (!rs.IsEOF()) {
    if (!serviceRunning_) return S_OK;
    ProcessRow();
    Sleep(std::chrono::milliseconds(Settings().LoopRest));
    // The results that came meanwhile are applied before the next row is read, which the
    // walk then sees as they leave it (a row read before would show a job that is over).
    ProcessJobDoneMessages();
    hr = rs.MoveNext();
    // A row deleted under the cursor does not end the pass; the walk goes on from where it stands.
    if (hr == DB_E_DELETEDROW) {
      rs.ClearError();
      continue;
    }
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

bool Keeper::SetRowStatus(std::int32_t status) {
  Recordset& rs = *serverRecordset_;
  for (int attempt = 1; attempt <= kRowAttempts; ++attempt) {
    if (rs.SetField("CurrentStatus", status) == S_OK && rs.Update() == S_OK) return true;
    // The mark only shows the job; the service keeps it in memory. A database that has
    // already waited out a lock, or refuses writes, is not asked again and again.
    const bool refused = IsLockedError(rs.LastError()) || storeRefused_;
    // Every failed try is undone, so the recordset is left without a pending edit.
    rs.CancelUpdate();
    rs.ClearError();
    if (refused) return false;
    Sleep(timings_.rowRetryPause);
  }
  return false;
}

void Keeper::ProcessRow() {
  Recordset& rs = *serverRecordset_;
  const KeeperSettings& s = Settings();
  std::string idName = rs.Field("IDName").Text();
  std::string domain = rs.Field("Domain").Text();
  std::string computer = rs.Field("ComputerName").Text();
  auto logType = static_cast<std::int32_t>(rs.Field("LogType").Integer());
  bool deleteMe = rs.Field("DeleteMe").Boolean();
  // CurrentStatus 1 is the database mark of a job out.
  auto currentStatus = rs.Field("CurrentStatus").Integer();
  // L and R are the stored bookmark, LastRecordCount and OldestRecord. A result still waiting in
  // memory may replace them below.
  auto L = static_cast<std::int32_t>(rs.Field("LastRecordCount").Integer());
  auto R = static_cast<std::int32_t>(rs.Field("OldestRecord").Integer());
  rs.ClearError();
  std::string key = RowKey(idName, domain);

  if (deleteMe) {
    // The row is deleted with up to 51 tries, and its job is forgotten even if every try fails.
    for (int attempt = 1; attempt <= kRowAttempts; ++attempt) {
      if (rs.Delete() == S_OK) break;
      rs.ClearError();
      Sleep(timings_.rowRetryPause);
    }
    jobsOut_.erase(key);
    return;
  }
  // A job this run is tracking: the row only has its time checked, and no new job is sent.
  if (jobsOut_.contains(key)) {
    WatchJobOut(key, idName, domain, computer, logType);
    return;
  }
  // A row whose results wait in memory is free, at the bookmark they carry.
  if (!UnstoredBookmark(key, &L, &R) && currentStatus == 1) {
    // A mark with no job in memory and no waiting result, most likely left from before this run.
    // WatchJobOut starts timing it.
    WatchJobOut(key, idName, domain, computer, logType);
    return;
  }

  if (computer.empty() || !platform::IsValidComputerName(computer)) {
    // A name that no computer can have stands for no folder of the site: the row is
    // neither pinged nor opened, and is reported once.
    skipped_->ReportSkippedLog(2,
                               "The " + std::string(LogName(logType)) + " log " + idName + " was NOT scanned.  " +
                                   platform::InvalidComputerNameText(computer),
                               computer);
    return;
  }
  // Without ping testing every computer counts as answering.
  bool answers = !pingTest_ || ComputerAnswers(computer);
  std::int32_t major = 0;
  std::int32_t channelHandle = 0;
  std::uint32_t handle = 0;
  // A classic log is asked through LogHandles, which opens it only when it has changed.
  DWORD oldest = 0, count = 0;
  bool opened = false;
  if (answers) {
    major = logHandles_->RemoteOSMajor(computer);
    // Below major version 6 the log is classic. Otherwise a channel or file handle is opened for
    // it, and its handle decides whether it counts as opened.
    if (major < 6) {
      opened = logHandles_->ClassicLogRecords("\\\\" + computer, logType, &oldest, &count);
    } else {
      handle = logHandles_->OpenLogHandle("\\\\" + computer, logType, major, &channelHandle);
      opened = handle != 0;
    }
  }
  if (!opened) {
    // A log that cannot be opened (a damaged or missing file, an unreadable registry) is
    // reported once per computer and tried again on every pass.
    if (answers) {
      skipped_->ReportSkippedLog(2,
                                 "The " + std::string(LogName(logType)) + " log on " + computer +
                                     " could not be opened and was NOT scanned (" +
                                     ErrorText(logHandles_->LastOpenError()) +
                                     ").  Vardel will try again on every pass.",
                                 computer);
    }
    return;
  }
  // Whether the log is read as a channel log depends only on the target's major version.
  bool channel = logHandles_->IsChannelLog(major);

  // The last-check stamp is written for every log that could be opened, whether or not a job
  // follows.
  WriteLastCheck(idName);

  std::optional<JobStart> start;
  std::int64_t records = 0;
  // A channel-log target can be scanned only from a host of the same generation. Here it is
  // reported, and start stays empty, so no job is sent.
  if (major >= 6 && !isVistaHost_) {
    skipped_->ReportSkippedLog(2,
                               "The " + std::string(LogName(logType)) + " log on " + computer +
                                   " was NOT scanned, because it is running Microsoft Vista or later.  To monitor "
                                   "this log, please install Vardel on a Windows Vista or later operating system.",
                               computer);
  } else if (channel) {
    std::int32_t high = 0, n = 0, o = 0;
    // n and o are read into the same roles as in the classic branch, record count and oldest
    // record. A zero in either, or a failed read, sends no job.
    if (channelReader_.GetLogProperty(static_cast<std::int32_t>(handle), 5, &high, &n) &&
        channelReader_.GetLogProperty(static_cast<std::int32_t>(handle), 6, &high, &o) && n != 0 && o != 0) {
      start = ChannelStart(n, o, L, s.PriorRecordLimit);
      if (start) records = RecordsOfJob(true, n, o, *start);
    }
  } else {
    if (count != 0) {
      auto n = static_cast<std::int32_t>(count);
      auto o = static_cast<std::int32_t>(oldest);
      // A log whose oldest record is 1 or below is resumed by record count. Otherwise it is
      // resumed by record number, from the stored R and L.
      start = o <= 1 ? RecordCountStart(n, L, s.PriorRecordLimit) : OrdinalStart(n, o, R, L, s.PriorRecordLimit);
      if (start) records = RecordsOfJob(false, n, o, *start);
    }
  }

  if (start) {
    // Whoever sees what the job brings sees the log's stamp too.
    WriteStamps();
    std::string message = BuildJobMessage({idName, domain, computer, logType, start->Field5, start->Field6});
    std::int32_t i = EngineForJob();
    // Engine numbers start at 1 and channels at 0. A failed send records no job and marks nothing,
    // so the row is tried again next pass.
    if (scannerChannels_[static_cast<std::size_t>(i - 1)]->SendMessage(message)) {
      // Ten minutes for whatever else slows an engine down, the job's own rests, and
      // those of the jobs queued before it on the same engine.
      auto allowance = JobAllowance(s, records, AlarmCount());
      // For example, an allowance of 2104 ms with one other job on the same engine allowed 1000 ms
      // gives 600000+2104+1000 = 603104 ms.
      auto limit = kJobGrace + allowance;
      for (const auto& [other, job] : jobsOut_) {
        if (job.engine == i) limit += job.allowance;
      }
      // A jobTimeout set in the timings replaces the computed limit altogether.
      if (timings_.jobTimeout.count() > 0) limit = timings_.jobTimeout;
      jobsOut_[key] = JobOut{std::chrono::steady_clock::now(), i, EnginePid(i), allowance, limit};
      // The job is already tracked in jobsOut_. If this mark fails, only the database's view of
      // the row lags behind.
      SetRowStatus(1);
      // A log scanned before that has gained more records than a job reads: the oldest
      // of them are passed over (a first scan reads the newest, as registered).
      if (start->PassedOver > 0 && (L != 0 || R != 0)) {
        Write("The " + std::string(LogName(logType)) + " log on " + computer + " (" + idName + ", " + domain +
                  ") gained more records since its last scan than a scan reads (PriorRecordLimit " +
                  std::to_string(s.PriorRecordLimit) + "): " + std::to_string(start->PassedOver) +
                  " records were passed over unscanned.",
              2);
      }
    }
  }
  // Every opened log has its handles closed here, whether or not a job was sent.
  logHandles_->CloseRowHandles(channel, handle, channelHandle);
}

void Keeper::WriteLastCheck(const std::string& idName) {
  std::string stamp = FormatCheckStamp(LocalNow());
  // The stamp is stored with its terminator, which the REG_SZ write below expects. Stamps are
  // batched and written once kStampsPerWrite of them wait.
  stamp.push_back('\0');
  stamps_.emplace_back(StatisticsValueName(idName, StatisticsValue::LastCheck), std::move(stamp));
  if (stamps_.size() >= kStampsPerWrite) WriteStamps();
}

void Keeper::WriteStamps() {
  if (stamps_.empty()) return;
  // The stamps of many rows go in one write through one handle on the key, opened again
  // only when a write through it fails (the key deleted, or made anew); a key that does
  // not exist gets no stamps.
  std::vector<platform::RegValueWrite> values;
  values.reserve(stamps_.size());
  for (const auto& [name, stamp] : stamps_) {
    values.push_back({name, platform::REG_SZ,
                      std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size())});
  }
  // The first try uses the kept handle. If the write fails, the handle is closed and the second
  // try opens the key afresh.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (statisticsKey_ == 0) statisticsKey_ = registry_.OpenKeyForWriting(kStatisticsKey, platform::HKEY_LOCAL_MACHINE);
    if (statisticsKey_ == 0) break;
    if (platform::RegSetValuesEx(statisticsKey_, values) == static_cast<platform::LONG>(platform::ERROR_SUCCESS)) break;
    registry_.CloseKeyHandle(statisticsKey_);
    statisticsKey_ = 0;
  }
  // The batch is dropped whether or not it was written, so a missing key does not make it grow
  // without end.
  stamps_.clear();
}

bool Keeper::ComputerAnswers(const std::string& computerName) {
  // One echo and one count per computer and pass, however many of its logs are watched.
  std::string upper = platform::ToUpperAscii(computerName);
  // The cache is keyed in upper case and cleared at the start of each pass.
  if (auto it = pingedThisPass_.find(upper); it != pingedThisPass_.end()) return it->second;
  // A name given as \\name is pinged without its leading backslashes.
  std::string name = computerName.find("\\\\") != std::string::npos ? computerName.substr(2) : computerName;
  bool answered = pinger_.ping(IsDottedAddress(name), name, Settings().PingTimeout) == 0;
  pingedThisPass_[upper] = answered;
  // Only a change that UpdatePingState reports, judged with PingSensitivity, sends a notice.
  if (pingStates_.UpdatePingState(computerName, answered, Settings().PingSensitivity)) {
    SendPingNotification(computerName, answered);
  }
  return answered;
}

void Keeper::SendPingNotification(const std::string& name, bool answered) {
  const std::string& notification = Settings().PingNotification;
  if (notification.empty() || !notifierChannel_) return;
  // The named sweep mutex is held, with no time limit, for the whole send.
  platform::WaitForSingleObject(sweepMutex_, platform::INFINITE);
  LocalTime queued = LocalNow();
  std::string message = BuildPingStatusMessage(name, answered, notification, queued, LocalNow());
  if (!notifierChannel_->SendMessage(message)) {
    Write("The Vardel Service could not pass a ping notice to its notification engine: " + Cut(message), 2);
  }
  platform::ReleaseMutex(sweepMutex_);
}

void Keeper::WatchJobOut(const std::string& key, const std::string& idName, const std::string& domain,
                         const std::string& computer, std::int32_t logType) {
  auto now = std::chrono::steady_clock::now();
  auto it = jobsOut_.find(key);
  // Such a job records engine 0 and pid 0. Its limit uses an allowance with no records, and the
  // first sighting only starts the clock.
  if (it == jobsOut_.end()) {
    // A mark this run did not set: time it from the moment it was first seen, as a job
    // of the longest kind.
    auto allowance = JobAllowance(Settings(), 0, AlarmCount());
    auto limit = timings_.jobTimeout.count() > 0 ? timings_.jobTimeout : kJobGrace + allowance;
    jobsOut_[key] = JobOut{now, 0, 0, allowance, limit};
    return;
  }
  std::string log = "The scan job for the " + std::string(LogName(logType)) + " log on " + computer + " (" + idName +
                     ", " + domain + ")";
  const std::int32_t engine = it->second.engine;
  // An engine that ended, or was restarted with a new pid, cannot answer for this job any more.
  if (engine != 0 && (EngineEnded(engine) || EnginePid(engine) != it->second.process)) {
    // What the engine sent before it ended comes first: the alarms it queued count as read.
    ProcessJobDoneMessages();
    // A job-done statement drained just now may already have freed the row. Then nothing is lost,
    // and nothing is reported.
    if (!jobsOut_.erase(key)) return;
    FreeRow(idName, domain);
    Write(log + " was lost: scanning engine " + std::to_string(engine) +
              " has ended.  The log is free again and will be scanned on from the last record whose alarms were "
              "queued.",
          2);
    return;
  }
  JobOut& job = it->second;
  // Within the limit nothing happens. ProcessJobDoneMessages moves sent forward on each progress
  // report, so the limit counts from the last one.
  if (now - job.sent < job.limit) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(job.limit).count();
  if (engine == 0) {
    // A mark with no engine of this run is simply released.
    jobsOut_.erase(it);
    FreeRow(idName, domain);
    Write(log + " did not report back within " + std::to_string(seconds) +
              " seconds.  The log is free again and will be scanned from its last stored position.",
          2);
    return;
  }
  // A job sent again while the first still runs would read its records twice.
  if (job.overdueReported) return;
  // A job still running on a live engine is reported overdue only once, and its row keeps waiting.
  job.overdueReported = true;
  Write(log + " did not report back within " + std::to_string(seconds) + " seconds.  Scanning engine " +
            std::to_string(engine) + " still runs; the log waits for the job's answer.",
        2);
}

void Keeper::FreeRow(const std::string& idName, const std::string& domain) {
  // A result with names only and no bookmark. Storing it only frees the row and leaves the stored
  // position as it was.
  JobDone release;
  release.IDName = idName;
  release.Domain = domain;
  unstoredResults_.push_back({std::move(release), "(the service frees the row)"});
  StoreJobResults();
}

bool Keeper::UnstoredBookmark(const std::string& key, std::int32_t* L, std::int32_t* R) const {
  bool waiting = false;
  // Looks from newest to oldest. The row counts as waiting if any of its results waits, and its
  // bookmark is taken from the newest result that has one.
  for (auto it = unstoredResults_.rbegin(); it != unstoredResults_.rend(); ++it) {
    if (RowKey(it->done.IDName, it->done.Domain) != key) continue;
    waiting = true;
    if (!it->done.LastRecordCount) continue;
    *L = static_cast<std::int32_t>(*it->done.LastRecordCount);
    *R = static_cast<std::int32_t>(*it->done.OldestRecord);
    break;
  }
  return waiting;
}

void Keeper::StoreJobResults() {
  // Each row's results are stored in the order they came; one that is refused keeps the
  // later ones of its row waiting, not those of other rows.
  std::deque<JobResult> waiting;
  std::map<std::string, bool> blocked;
  // A database held locked has kept this call waiting once already: the rest wait too.
  bool locked = false;
  while (!unstoredResults_.empty()) {
    JobResult result = std::move(unstoredResults_.front());
    unstoredResults_.pop_front();
    const std::string key = RowKey(result.done.IDName, result.done.Domain);
    // Results of one row that follow each other come to one: its last bookmark, and
    // whether the last of them frees the row.
    while (!unstoredResults_.empty() &&
           RowKey(unstoredResults_.front().done.IDName, unstoredResults_.front().done.Domain) == key) {
      JobResult next = std::move(unstoredResults_.front());
      unstoredResults_.pop_front();
      if (!next.done.LastRecordCount) {
        next.done.LastRecordCount = result.done.LastRecordCount;
        next.done.OldestRecord = result.done.OldestRecord;
      }
      result = std::move(next);
    }
    // blocked[key] adds a false entry for a row not yet seen, which lets that row's result
    // through.
    if (locked || blocked[key]) {
      waiting.push_back(std::move(result));
      continue;
    }
    std::vector<Value> params;
    // The bookmark parameters come first, and only when the result has a bookmark; the names
    // always follow, matching JobDoneUpdateSql's statement.
    if (result.done.LastRecordCount) {
      params.emplace_back(static_cast<long long>(*result.done.LastRecordCount));
      params.emplace_back(static_cast<long long>(*result.done.OldestRecord));
    }
    params.emplace_back(result.done.IDName);
    params.emplace_back(result.done.Domain);
    if (connection_ && connection_->Execute(JobDoneUpdateSql(result.done), params) == S_OK) continue;
    // The refusal is written once, until the queue empties again.
    if (!storeRefused_) {
      Write("The result of a scan job could not be stored (" +
                (connection_ ? connection_->LastError().description : std::string("no database")) + "): " +
                Cut(result.text) +
                "  The Vardel Service keeps the results in memory, scans on from them, and stores them as soon as "
                "the database takes them.",
            2);
    }
    storeRefused_ = true;
    if (connection_) {
      // A lock error holds back everything after it in this call. Any other refusal holds back
      // only this row.
      locked = IsLockedError(connection_->LastError());
      connection_->ClearError();
    }
    blocked[key] = true;
    waiting.push_back(std::move(result));
  }
  unstoredResults_ = std::move(waiting);
  // Once everything waiting is stored, the refused state ends, and that is reported too.
  if (storeRefused_ && unstoredResults_.empty()) {
    storeRefused_ = false;
    Write("The results of scan jobs that had waited for the database have been stored.", 3);
  }
}

void Keeper::ProcessJobDoneMessages() {
  if (!jobDoneChannel_ || jobDoneChannel_->CheckForMessages() == 0) {
    // With no new messages, results that are waiting still get another try.
    if (!unstoredResults_.empty()) StoreJobResults();
    return;
  }
  std::vector<std::string> messages;
  std::int16_t count = jobDoneChannel_->ReadMessages(messages);
  // Problems are reported for messages that ReadMessages could not read at all.
  for (const std::string& problem : jobDoneChannel_->LastReadProblems()) {
    Write("A message on the job-done channel was dropped: " + problem, 2);
  }
  const auto& senders = jobDoneChannel_->LastReadSenders();
  for (std::int16_t i = 1; i <= count; ++i) {
    // Messages and senders are taken at the same indices, 1 to count.
    const std::string& text = messages[static_cast<std::size_t>(i)];
    if (!IsOwnUserSender(senders, static_cast<std::size_t>(i))) {
      const platform::MailslotSender* sender = SenderAt(senders, static_cast<std::size_t>(i));
      if (const auto unreported = refusedJobDone_.Due(sender))
        Write("A job-done message from a writer that does not run as the Vardel Service's user was dropped: " +
                  SenderText(sender) + "." + RefusedSince(*unreported, "job-done messages"),
              2);
      continue;
    }
    std::optional<JobDone> done = ParseJobDoneStatement(text);
    if (!done) {
      Write("A message on the job-done channel is not a job-done statement and was dropped: " + Cut(text), 2);
      continue;
    }
    // The service's own record of the job moves at once; the database follows when it
    // takes the result.
    const std::string key = RowKey(done->IDName, done->Domain);
    // A statement that frees the row ends the job. Any other statement shows progress and restarts
    // the job's clock.
    if (done->Frees) {
      jobsOut_.erase(key);
    } else if (auto job = jobsOut_.find(key); job != jobsOut_.end()) {
      job->second.sent = std::chrono::steady_clock::now();
    }
    unstoredResults_.push_back({std::move(*done), text});
  }
  // Everything read is stored in one go, in arrival order.
  StoreJobResults();
}

void Keeper::EndLoop() {
  // ProcessStop goes to 1 first, so the engines start ending while the service winds down.
  SetProcessStopValue(1);
  if (logHandles_) logHandles_->CloseLogHandles();
  WriteStamps();
  if (statisticsKey_) registry_.CloseKeyHandle(statisticsKey_);
  statisticsKey_ = 0;
  if (serverRecordset_) serverRecordset_->Close();
  serverRecordset_.reset();
  // One last collection of results, after the recordset is closed and while the connection is
  // still open.
  ProcessJobDoneMessages();
  if (!unstoredResults_.empty()) {
    Write("The Vardel Service stops with " + std::to_string(unstoredResults_.size()) +
              " scan results the database did not take.  Their logs are scanned again from their stored positions "
              "at the next start, and may repeat alarms.",
          1);
  }
  if (connection_) connection_->Close();
  connection_.reset();
  if (jobDoneChannel_) jobDoneChannel_->Terminate();
  jobDoneChannel_.reset();
  for (auto& channel : scannerChannels_) channel->Terminate();
  scannerChannels_.clear();
  if (notifierChannel_) notifierChannel_->Terminate();
  notifierChannel_.reset();
  if (sweepMutex_) platform::CloseHandle(sweepMutex_);
  if (jobDoneMutex_) platform::CloseHandle(jobDoneMutex_);
  sweepMutex_ = jobDoneMutex_ = 0;
  // Releases ServiceHandler's wait. Everything it waited for is closed by now.
  connectionReleased_ = true;
  // If the loop ended without a stop (a failed start-up or a fatal pass error), the stop sequence
  // runs here on the service thread. It ends with stopSequenceDone_ set, so ServiceMain returns.
  if (!stopRequested_) ServiceHandler(platform::SERVICE_CONTROL_STOP);
}

}  // namespace vardel
