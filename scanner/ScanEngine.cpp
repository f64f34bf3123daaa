// The scanning engine's start-up, job loop and scan of one log.
#include "scanner/ScanEngine.h"

#include <cstdlib>
#include <thread>

#include "common/ChannelNames.h"
#include "config/Settings.h"
#include "config/Versions.h"
#include "platform/core/Text.h"
#include "platform/mutex/Mutex.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/sysinfo/SysInfo.h"
#include "scanner/AlarmMatching.h"
#include "scanner/ScannerMessages.h"

namespace vardel {

namespace msg = scanner_messages;
using platform::ComObject;
using platform::Variant;

namespace {

// Indexed by log type minus one, so type 3 is "Security", the name ScanChannelLog compares the
// channel against.
constexpr std::string_view kLogNames[] = {"Application",       "System",
                                          "Security",          "DNS Server",
                                          "Directory Service", "File Replication Service"};
// ProcessRecord checks ProcessStop after every 40th record it counts.
constexpr int kStopCheckEvery = 40;
// Passed to the Vista reader as its ElementArraySize.
constexpr std::int32_t kVistaFetchSize = 40;

// Classic reader control, by dispatch identifier.
enum ClassicDispid : platform::DISPID {
  kServerName = 1,
  kLogType = 2,
  kRecordAccountInfo = 3,
  kLookupDescription = 4,
  kCurrentRecordNumber = 5,
  kTotalLogEntries = 6,
  kReadingBackup = 8,
  kRemoveCRLF = 9,
  kSeekMostRecent = 10,
  kEnableOrdinalSeek = 13,
  kOrdinalRecordNumber = 14,
  kLogHandle = 15,
  kUseExternalHandle = 17,
  kRegHandle = 18,
  kSameRemotePlatform = 19,
  kOpenLog = 20,
  kCloseLog = 21,
  kViewNextLogRecord = 22,
  kGetOldestOrdinal = 24,
};

// The result of the property put is discarded; a rejected value shows only in later calls.
void PutId(ComObject& object, platform::DISPID id, Variant value) {
  (void)object.Invoke(id, platform::DISPATCH_PROPERTYPUT, {std::move(value)});
}

// A value that does not convert reads as 0, the same as a real zero.
std::int32_t Number(const Variant& value) {
  std::int32_t number = 0;
  return platform::SUCCEEDED(value.Get(number)) ? number : 0;
}

std::string Text(const Variant& value) {
  std::string text;
  return platform::SUCCEEDED(value.Get(text)) ? text : std::string();
}

// True only when the call succeeded, the result converts to a bool and that bool is true.
bool Truth(platform::HRESULT hr, const Variant& value) {
  bool answer = false;
  return platform::SUCCEEDED(hr) && platform::SUCCEEDED(value.Get(answer)) && answer;
}

// "\\\\host" and "host" both give "host".
std::string WithoutBackslashes(std::string_view name) {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  return std::string(name);
}

// Empty when the name cannot be read; otherwise the size written back by the call gives the
// length.
std::string LocalComputerName() {
  char buffer[255] = {};
  platform::DWORD size = sizeof buffer;
  if (!platform::GetComputerName(buffer, &size)) return {};
  return std::string(buffer, size);
}

}  // namespace

// Types outside 1..6 give an empty view, which ScanLog treats as an unreadable job.
std::string_view LogNameOf(std::int32_t logType) {
  if (logType < 1 || logType > 6) return {};
  return kLogNames[logType - 1];
}

// The trimmed command line names the job mailslot; the handle cache gets this computer's name
// once, at construction.
ScanEngine::ScanEngine(std::string_view commandLine)
    : jobSlotName_(platform::Trim(commandLine)),
      lastConfigLoad_(FirstLoadStamp()),
      handleCache_(registry_, netApi_, LocalComputerName()),
      securityNames_(netApi_, domainApi_) {}

// ended_ keeps the release from running a second time after a failed StartUp or a ProcessStop.
ScanEngine::~ScanEngine() {
  if (!ended_) EndInOrder();
}

int ScanEngine::Main() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // A failed start-up has already logged and released everything, so Main only has to return 1.
  if (!StartUp()) return 1;
  RunJobLoop();
  return 0;
}

// The directory object is created only when isWin2000Host_ is set, which is also the only case in
// which ScanClassicLog calls Shape. Any failure releases what was opened and marks the engine
// ended.
bool ScanEngine::StartUp() {
  warnedKeys_.clear();
  isWin2000Host_ = IsWin2000OrLater();
  bool ok = true;
  if (isWin2000Host_ && platform::FAILED(domainApi_.Create(kDirectoryProgId))) ok = false;
  isVistaHost_ = IsVistaOrLater();
  ok = ok && LoadScannerSettings();
  if (ok) {
    OpenScannerChannels();
    statisticsKey_ = registry_.OpenKeyForWriting(kStatisticsKey, platform::HKEY_LOCAL_MACHINE);
    return true;
  }
  handleCache_.CloseCachedHandles();
  if (statisticsKey_) registry_.CloseKeyHandle(statisticsKey_);
  statisticsKey_ = 0;
  LogError(msg::k103, 1, false);
  ReleaseObjects();
  ended_ = true;
  return false;
}

// A missing number returns false to StartUp; an empty or unusable database path ends the process
// at once through the fatal LogError.
bool ScanEngine::LoadScannerSettings() {
  handleCache_.Reset();
  vardel::Settings values(registry_);
  settings_.ConfigMDBPath = values.Text("ConfigMDBPath");
  if (settings_.ConfigMDBPath.empty()) LogError(msg::k106, 1, true);
  auto rest = values.Number("CPURestFactor");
  if (!rest) return false;
  if (!EngineSettingsUsable(settings_.ConfigMDBPath, rest)) LogError(msg::k106, 1, true);
  settings_.CPURestFactor = *rest;
  auto turbo = values.Number("TurboScan");
  if (!turbo) return false;
  settings_.TurboScan = *turbo == 1;
  // The record, pass and idle waits all derive from CPURestFactor and TurboScan together.
  const RestWaits waits = RestWaitsFor(*rest, settings_.TurboScan);
  settings_.RecordRest = waits.scannerRecordWait;
  settings_.LoopRest = waits.scannerPassWait;
  settings_.IdleWait = waits.engineIdleWait;
  auto asf = values.Number("TransformASF");
  auto ko = values.Number("TransformKO");
  auto user = values.Number("TransformUser");
  auto cache = values.Number("CacheHandles");
  if (!asf || !ko || !user || !cache) return false;
  settings_.TransformASF = *asf != 0;
  settings_.TransformKO = *ko != 0;
  settings_.TransformUser = *user != 0;
  settings_.CacheHandles = *cache != 0;
  // Opening creates each mutex when the service has not; a failure shows only in the
  // waits, which then fail at once.
  sweepMutex_ = platform::CreateMutex(false, kSweepMutexName);
  jobDoneMutex_ = platform::CreateMutex(false, kJobDoneMutexName);
  // Loading counts as a configuration load, so ConfigChanged compares against this moment.
  lastConfigLoad_ = FirstLoadStamp();
  return true;
}

void ScanEngine::OpenScannerChannels() {
  // A mailslot that fails to open ends the process, because this LogError is fatal.
  if (!jobChannel_.InitializeMailslot(jobSlotName_, true, true) ||
      !queueChannel_.InitializeMailslot(kNotificationQueueName, false, true) ||
      !jobDoneChannel_.InitializeMailslot(kJobDoneSlotName, false, true))
    LogError(msg::k108, 1, true);
}

void ScanEngine::RunJobLoop() {
  while (RunPass()) {
  }
}

// One pass reads the waiting jobs, scans each job from this user, then checks ProcessStop and
// waits; returning false ends RunJobLoop.
bool ScanEngine::RunPass() {
  if (ended_) return false;
  const bool jobsWaiting = jobChannel_.CheckForMessages() > 0;
  if (jobsWaiting) {
    // The configuration is reloaded before the jobs are read, so every job in the batch scans with
    // the same cache.
    if (ConfigChanged()) ReloadConfiguration();
    std::vector<std::string> messages;
    std::int16_t count = jobChannel_.ReadMessages(messages);
    for (const std::string& problem : jobChannel_.LastReadProblems())
      LogError(std::string(msg::kUndeliveredJob) + problem, 2, false);
    const auto& senders = jobChannel_.LastReadSenders();
    // Messages and senders are read at positions 1 through count.
    for (std::int16_t i = 1; i <= count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      // Jobs from another user are skipped; refusedJobs_ decides when such a sender is reported
      // again, so a stream of them is not logged one by one.
      if (!IsOwnUserSender(senders, at)) {
        const platform::MailslotSender* sender = SenderAt(senders, at);
        if (const auto unreported = refusedJobs_.Due(sender))
          LogError(std::string(msg::kForeignJob) + SenderText(sender) + "." + RefusedSince(*unreported, "scan jobs"), 2,
                   false);
        continue;
      }
      ScanLog(messages[at]);
      // A scan that hit ProcessStop has already ended the engine, so the remaining messages are
      // dropped.
      if (ended_) return false;
    }
  }
  if (CheckProcessStop()) return false;
  // An engine with nothing to do sleeps until a job arrives, rather than looking into an
  // empty mailslot every LoopRest, and takes the job when its look would have found it;
  // it still looks at ProcessStop a few times a second.
  if (jobsWaiting) Rest(settings_.LoopRest);
  else jobChannel_.WaitForMessages(std::chrono::milliseconds(settings_.IdleWait), std::chrono::milliseconds(settings_.LoopRest));
  return true;
}

bool ScanEngine::CheckProcessStop() {
  ++stopChecks_;
  // The setting is read again only when this computer's registry was written since the
  // last reading; a scan looks every 40 records.
  std::uint64_t stamp = 0;
  const bool stamped = platform::RegGetChangeStamp(platform::HKEY_LOCAL_MACHINE, &stamp) == platform::ERROR_SUCCESS;
  // The registry is read again when the stamp could not be read, when none is remembered yet, or
  // when the stamp has changed; otherwise the last answer stands.
  if (!stamped || !processStopStamp_ || *processStopStamp_ != stamp) {
    auto stop = vardel::Settings(registry_).Number("ProcessStop");
    processStopSet_ = stop && *stop == 1;
    // A value that could not be read is not remembered: the next look reads again.
    processStopStamp_ = stamped && stop ? std::optional<std::uint64_t>(stamp) : std::nullopt;
  }
  // A set ProcessStop ends the engine right here, so callers only need to stop.
  if (!processStopSet_) return false;
  EndInOrder();
  return true;
}

void ScanEngine::EndInOrder() {
  handleCache_.CloseCachedHandles();
  if (statisticsKey_) registry_.CloseKeyHandle(statisticsKey_);
  statisticsKey_ = 0;
  cache_.Clear();
  ReleaseObjects();
  ended_ = true;
}

// The handles are zeroed after closing, so a second call closes nothing.
void ScanEngine::ReleaseObjects() {
  jobChannel_.Terminate();
  queueChannel_.Terminate();
  jobDoneChannel_.Terminate();
  domainApi_.Reset();
  if (sweepMutex_) platform::CloseHandle(sweepMutex_);
  if (jobDoneMutex_) platform::CloseHandle(jobDoneMutex_);
  sweepMutex_ = jobDoneMutex_ = 0;
}

bool ScanEngine::ConfigChanged() {
  std::string text = Reghack::DeNullString(registry_.GetKeyValue(kSettingsKey, "LastDBUpdate"));
  // An empty LastDBUpdate means no reload.
  if (text.empty()) return false;
  std::optional<LocalTime> stamp = ParseConfigStamp(text);
  // An unparsable stamp exits the process inside LogError, so the dereference below is reached
  // only with a parsed stamp.
  if (!stamp) LogError(msg::k109, 1, true);
  // A stamp at least one second newer than the last load triggers a reload and becomes the new
  // reference point.
  if (*stamp - lastConfigLoad_ >= std::chrono::seconds(1)) {
    lastConfigLoad_ = *stamp;
    return true;
  }
  return false;
}

void ScanEngine::ReloadConfiguration() {
  ConfigCache::LoadResult result = cache_.Load(settings_.ConfigMDBPath);
  // Load messages 101, 102 and 110 are all fatal; 110 also names the table that failed.
  if (result.Message == 101) LogError(msg::k101, 1, true);
  if (result.Message == 102) LogError(msg::k102, 1, true);
  if (result.Message == 110) LogError(std::string(msg::k110) + result.FailedTable, 1, true);
}

void ScanEngine::LogError(std::string_view MessageText, std::int16_t EventType, bool Fatal) {
  std::int16_t type = EventType;
  (void)eventWriter_.WriteEvent(std::string(MessageText), type, std::string(kVardelServiceSource));
  // _Exit ends the process without destructors or EndInOrder, so nothing that was opened is
  // released in order.
  if (Fatal) std::_Exit(1);
}

void ScanEngine::Rest(std::int32_t milliseconds) const {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Deduplicates by server plus the upper-cased last ten characters of the message. The three
// warnings in ScanLog and ScanClassicLog end in " computer.", "ng system." and " scan job.", so
// each is logged once per server until StartUp clears the keys.
void ScanEngine::WarnOnce(std::int16_t eventType, const std::string& message, std::string_view serverName) {
  std::string_view tail = message;
  if (tail.size() > 10) tail = tail.substr(tail.size() - 10);
  std::string key = platform::ToUpperAscii(serverName) + platform::ToUpperAscii(tail);
  for (const std::string& known : warnedKeys_) {
    if (known == key) return;
  }
  warnedKeys_.push_back(key);
  LogError(message, eventType, false);
}

std::string ScanEngine::ThisComputerName() const { return LocalComputerName(); }

std::int32_t ScanEngine::TargetMajorVersion(std::string_view computer) {
  std::string unc = "\\\\" + WithoutBackslashes(computer);
  std::int32_t major = 0, minor = 0;
  // 0 when the version cannot be read, which sends the job down the classic path.
  return netApi_.GetVersion(unc, &major, &minor) ? major : 0;
}

bool ScanEngine::EventCollectorRunning(std::string_view computer) {
  std::string name = WithoutBackslashes(computer);
  // The local computer is addressed with an empty machine name, any other computer with
  // "\\\\name".
  std::string machine = platform::EqualsNoCase(name, ThisComputerName()) ? std::string() : "\\\\" + name;
  platform::SC_HANDLE manager = platform::OpenSCManager(machine, platform::SC_MANAGER_CONNECT);
  if (!manager) return false;
  bool running = false;
  if (platform::SC_HANDLE service = platform::OpenService(manager, "wecsvc", platform::SERVICE_QUERY_STATUS)) {
    platform::SERVICE_STATUS status{};
    // A service that cannot be opened or queried counts as not running.
    running = platform::QueryServiceStatus(service, &status) && status.dwCurrentState != platform::SERVICE_STOPPED;
    platform::CloseServiceHandle(service);
  }
  platform::CloseServiceHandle(manager);
  return running;
}

void ScanEngine::SendJobDone(const std::string& statement) {
  // Retries once a second until the statement is sent or the engine ends; only the first failure
  // is logged, and ProcessStop is checked on each retry.
  for (bool reported = false; !ended_;) {
    platform::WaitForSingleObject(jobDoneMutex_, platform::INFINITE);
    bool sent = jobDoneChannel_.SendMessage(statement);
    platform::ReleaseMutex(jobDoneMutex_);
    if (sent) return;
    // The service waits for this statement before it scans the log again.
    if (!reported) LogError(std::string(msg::kJobDoneNotSent) + statement, 2, false);
    reported = true;
    if (CheckProcessStop()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// Progress is sent once, under the same mutex as the job-done statements, and a failed send is
// ignored.
void ScanEngine::SendProgress(const ScanState& scan) {
  platform::WaitForSingleObject(jobDoneMutex_, platform::INFINITE);
  (void)jobDoneChannel_.SendMessage(ProgressStatement(scan.job, scan.bookmark()));
  platform::ReleaseMutex(jobDoneMutex_);
}

void ScanEngine::WriteStatistics(const std::string& idName, std::int32_t records,
                                 std::chrono::steady_clock::time_point* started) {
  // The scan time is written only when a start time is given, so the Vista-refusal path records
  // zero events with no time.
  if (started) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *started);
    (void)registry_.SetValueEx(statisticsKey_, StatisticsValueName(idName, StatisticsValue::ScanTime), 4,
                               RegValue(static_cast<std::int32_t>(seconds.count())));
  }
  (void)registry_.SetValueEx(statisticsKey_, StatisticsValueName(idName, StatisticsValue::NumEvents), 4,
                             RegValue(records));
  (void)registry_.SetValueEx(statisticsKey_, StatisticsValueName(idName, StatisticsValue::LastScan), 1,
                             RegValue(FormatStamp(LocalNow())));
}

// An unreadable job is logged and dropped without a job-done statement. Every other path sends a
// release or a position statement, except a scan that ProcessStop ends.
void ScanEngine::ScanLog(std::string_view jobMessage) {
  std::optional<JobFields> job = ParseJobMessage(jobMessage);
  if (!job || LogNameOf(job->LogType).empty()) {
    LogError(std::string(msg::kUnreadableJob) + std::string(jobMessage), 2, false);
    return;
  }
  ScanState scan;
  scan.job = *job;
  std::string unc = platform::StartsWithNoCase(job->ComputerName, "\\\\") ? job->ComputerName
                                                                            : "\\\\" + job->ComputerName;
  std::string logName(LogNameOf(job->LogType));
  std::string head = "The " + logName + " log on " + unc + " was NOT scanned, because ";

  // Major version 6 or later goes to the channel reader; anything below goes to the classic
  // reader.
  std::int32_t version = TargetMajorVersion(job->ComputerName);
  if (version >= 6 && EventCollectorRunning(job->ComputerName)) {
    WarnOnce(1,
             head + "the Windows Event Collector service is running on the target machine.  Please stop and/or "
                    "disable this service so that the Vardel Service can resume scanning logs on this computer.",
             unc);
    SendJobDone(ReleaseStatement(scan.job));
    return;
  }
  // The job is released and recorded as zero events read, so the statistics still show a last
  // scan.
  if (version >= 6 && !isVistaHost_) {
    WarnOnce(2,
             head + "it is running Microsoft Vista or later.  To monitor this log, please install Vardel on a "
                    "Windows Vista or later operating system.",
             unc);
    SendJobDone(ReleaseStatement(scan.job));
    WriteStatistics(job->IDName, 0, nullptr);
    Rest(settings_.CPURestFactor);
    return;
  }

  // The ignore and watch lists of the log hold for every record of the job.
  scan.alarms = cache_.ForLog(job->IDName, job->Domain);
  auto started = std::chrono::steady_clock::now();
  if (version >= 6)
    ScanChannelLog(scan, unc, logName);
  else
    ScanClassicLog(scan, unc, logName);
  // A stopped scan writes no statistics and does not rest, because the engine has already ended.
  if (scan.stopped || ended_) return;
  WriteStatistics(job->IDName, scan.recordsRead, &started);
  Rest(settings_.CPURestFactor);
}

void ScanEngine::ScanClassicLog(ScanState& scan, const std::string& unc, const std::string& logName) {
  const JobFields& job = scan.job;
  ComObject reader;
  if (platform::FAILED(reader.Create(kClassicReaderClsid))) {
    SendJobDone(ReleaseStatement(job));
    return;
  }
  PutId(reader, kLogType, job.LogType);
  PutId(reader, kServerName, unc);
  PutId(reader, kReadingBackup, false);
  PutId(reader, kLookupDescription, true);
  PutId(reader, kRecordAccountInfo, true);
  PutId(reader, kRemoveCRLF, false);
  PutId(reader, kSeekMostRecent, false);
  PutId(reader, kEnableOrdinalSeek, false);
  // With cached handles, the reader uses handles the cache opened for this computer and log
  // instead of opening its own.
  if (settings_.CacheHandles) {
    PutId(reader, kUseExternalHandle, true);
    const LogHandleEntry& entry =
        handleCache_.Entry(handleCache_.GetCachedLogHandles(WithoutBackslashes(unc), logName));
    if (entry.EventLogHandle == 0) {
      // The reader, given no handle, fails to open the log and the job is released.
      WarnOnce(2,
               "The " + logName + " log on " + unc + " could not be opened and was NOT scanned (" +
                   std::string(platform::Win32ErrorName(entry.OpenError)) +
                   ").  Vardel will try again at the log's next scan job.",
               unc);
    }
    PutId(reader, kLogHandle, static_cast<std::int32_t>(entry.EventLogHandle));
    PutId(reader, kRegHandle, static_cast<std::int32_t>(entry.RegistryHandle));
    PutId(reader, kSameRemotePlatform, entry.SameRemotePlatform);
  } else {
    PutId(reader, kUseExternalHandle, false);
  }

  Variant answer;
  platform::HRESULT hr = reader.Invoke(kOpenLog, platform::DISPATCH_METHOD, {}, &answer);
  if (!Truth(hr, answer)) {
    SendJobDone(ReleaseStatement(job));
    (void)reader.Invoke(kCloseLog, platform::DISPATCH_METHOD);
    return;
  }
  // A Field6 of 0 or 1 selects count mode, in which Field5 is a record position; otherwise Field6
  // is an ordinal to seek to.
  bool countMode = job.Field6 <= 1;
  std::int32_t firstRead = 0;
  // Captures locals by reference, so it is called only while this function runs. In count mode,
  // Field5 100 after 3 records gives {102, 1}; in ordinal mode, firstRead 500 after 3 records
  // gives {Field5, 502}.
  scan.bookmark = [&scan, &firstRead, countMode] {
    const JobFields& j = scan.job;
    if (countMode) return JobBookmark{std::int64_t{j.Field5} + scan.recordsRead - 1, 1};
    return JobBookmark{j.Field5, std::int64_t{firstRead} + scan.recordsRead - 1};
  };
  if (countMode) {
    (void)reader.Invoke(kTotalLogEntries, platform::DISPATCH_PROPERTYGET, {}, &answer);
    if (Number(answer) < job.Field5) SendJobDone(ReleaseStatement(job));
    PutId(reader, kCurrentRecordNumber, job.Field5);
  } else {
    PutId(reader, kEnableOrdinalSeek, true);
    (void)reader.Invoke(kGetOldestOrdinal, platform::DISPATCH_METHOD, {}, &answer);
    std::int32_t oldest = Number(answer);
    // Seeks to the later of the oldest ordinal and Field6; for example, oldest 1200 and Field6
    // 1000 start at 1200.
    PutId(reader, kOrdinalRecordNumber, oldest > job.Field6 ? oldest : job.Field6);
    (void)reader.Invoke(kOrdinalRecordNumber, platform::DISPATCH_PROPERTYGET, {}, &answer);
    // The position read back, not the one asked for, is the first ordinal the bookmark counts
    // from.
    firstRead = Number(answer);
  }

  while (true) {
    Variant when, source, type, category, id, account, computer, description, found;
    hr = reader.Invoke(kViewNextLogRecord, platform::DISPATCH_METHOD,
                       {Variant::Ref(when), Variant::Ref(source), Variant::Ref(type), Variant::Ref(category),
                        Variant::Ref(id), Variant::Ref(account), Variant::Ref(computer), Variant::Ref(description)},
                       &found);
    // A failed call and the end of the log both end the loop.
    if (!Truth(hr, found)) break;
    EventRecord record{Text(when),    Text(source),   Text(type),     Text(category),
                       Number(id),    Text(account),  Text(computer), Text(description)};
    // The directory and member name aids run only when isWin2000Host_ is set, the case in which
    // the directory object was created.
    if (isWin2000Host_) securityNames_.Shape(record);
    // A stopped scan has ended the engine and leaves at once; a failed queue still reports how far
    // the log was read.
    if (!ProcessRecord(scan, record)) {
      if (scan.stopped) return;
      break;
    }
  }

  // With nothing read the job is released; otherwise the statement carries the position reached.
  if (scan.recordsRead > 0)
    SendJobDone(countMode ? PositionStatement(job, scan.recordsRead)
                          : OrdinalStatement(job, firstRead, scan.recordsRead));
  else
    SendJobDone(ReleaseStatement(job));
  (void)reader.Invoke(kCloseLog, platform::DISPATCH_METHOD);
}

void ScanEngine::ScanChannelLog(ScanState& scan, const std::string& unc, const std::string& logName) {
  const JobFields& job = scan.job;
  ComObject reader;
  if (platform::FAILED(reader.Create(kVistaReaderProgId))) {
    SendJobDone(ReleaseStatement(job));
    return;
  }
  (void)reader.Put("ElementArraySize", kVistaFetchSize);
  (void)reader.Put("QueryString", "*");
  (void)reader.Put("ReadingBackup", false);
  (void)reader.Put("SeekMostRecent", false);
  (void)reader.Put("RecordAccountInfo", true);
  (void)reader.Put("LookupDescription", true);
  (void)reader.Put("RemoveCRLF", false);
  (void)reader.Put("ChannelName", logName);
  (void)reader.Put("ServerName", unc);

  Variant answer;
  if (!Truth(reader.Call("OpenLog", {}, &answer), answer)) {
    SendJobDone(ReleaseStatement(job));
    return;
  }
  std::array<std::string, 10> paths = RenderValuePaths();
  (void)reader.Call("InitRC", {paths[0], paths[1], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7],
                               paths[8], paths[9]});
  // Unless the job starts at 1/1, the reader seeks by the distance from the oldest record; for
  // example, Field5 1500 and oldest 1000 give Seek(500).
  if (!(job.Field5 == 1 && job.Field6 == 1)) {
    (void)reader.Get("OldestOrdinal", &answer);
    (void)reader.Call("Seek", {static_cast<std::int32_t>(job.Field5 - Number(answer))});
  }
  (void)reader.Get("ChannelName", &answer);
  std::string channel = Text(answer);
  ShapingSettings shaping{settings_.TransformASF, settings_.TransformKO, settings_.TransformUser};
  std::array<std::string, 5> securityPaths = SecurityValuePaths();

  // The number of the record the reader returned last.
  auto lastRecord = [&reader] {
    Variant low, high;
    (void)reader.Get("CurrentRecordNumber", &low);
    (void)reader.Get("CurrentRecordNumberHi", &high);
    // The high and low words combine as high << 32 | low; for example, high 1 and low 5 give
    // 4294967301.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(Number(high))) << 32 |
                                     static_cast<std::uint32_t>(Number(low)));
  };
  // The progress bookmark is the reader's current record; it is captured by reference and used
  // only inside this loop.
  scan.bookmark = [&lastRecord] { return JobBookmark{lastRecord(), 1}; };
  // The member is looked up by name once for the whole log.
  platform::DISPID viewNext = platform::DISPID_UNKNOWN;
  (void)reader.IdOf("ViewNextLogRecordXML", &viewNext);
  while (true) {
    Variant xml, when, source, level, keywordsHi, keywordsLo, opcode, levelText, keywordText, opcodeText, task, id,
        account, computer, description, found;
    platform::HRESULT hr = reader.Invoke(
        viewNext, platform::DISPATCH_METHOD,
        {Variant::Ref(xml), Variant::Ref(when), Variant::Ref(source), Variant::Ref(level), Variant::Ref(keywordsHi),
         Variant::Ref(keywordsLo), Variant::Ref(opcode), Variant::Ref(levelText), Variant::Ref(keywordText),
         Variant::Ref(opcodeText), Variant::Ref(task), Variant::Ref(id), Variant::Ref(account),
         Variant::Ref(computer), Variant::Ref(description)},
        &found);
    if (!Truth(hr, found)) break;
    VistaRecordValues values;
    values.DateTime = Text(when);
    values.Source = Text(source);
    std::int64_t hi = 0;
    // KeywordsHi keeps the low 32 bits of the value read; a value that does not convert leaves it
    // at 0.
    if (platform::SUCCEEDED(keywordsHi.Get(hi))) values.KeywordsHi = static_cast<std::uint32_t>(hi);
    values.LevelText = Text(levelText);
    values.KeywordText = Text(keywordText);
    values.OpcodeText = Text(opcodeText);
    values.Task = Text(task);
    values.EventID = Number(id);
    values.AccountInfo = Text(account);
    values.Computer = Text(computer);
    values.Description = Text(description);
    std::array<std::string, 5> securityTexts;
    // The five Security values are rendered per record only when TransformUser is on and the
    // channel is "Security"; otherwise they stay empty, and ShapeVistaRecord does not read them.
    if (shaping.TransformUser && channel == LogNameOf(3)) {
      for (std::size_t i = 0; i < securityTexts.size(); ++i) {
        Variant elementHi, elementLo, elementText{std::string()};
        (void)reader.Call("RenderEventData", {securityPaths[i], Variant::Ref(elementHi), Variant::Ref(elementLo),
                                              Variant::Ref(elementText)});
        securityTexts[i] = Text(elementText);
      }
    }
    if (!ProcessRecord(scan, ShapeVistaRecord(std::move(values), channel, shaping, securityTexts))) {
      if (scan.stopped) return;
      break;
    }
  }
  // The bookmark is the number of the last record read, wherever the reading began: a
  // start below the log's oldest record reads from the oldest.
  std::int64_t last = lastRecord();
  // When an alarm could not be queued, the bookmark steps back one so the next job reads that
  // record again.
  if (scan.queueFailed) --last;
  SendJobDone(scan.recordsRead > 0 ? ChannelStatement(job, last) : ReleaseStatement(job));
  (void)reader.Call("CloseLog");
}

bool ScanEngine::ProcessRecord(ScanState& scan, const EventRecord& record) {
  const FoldedRecord folded(record);
  bool denied = false;
  // Every deny entry is tested, with a rest after each, even after one has matched.
  for (const CachedAlarm* alarm : scan.alarms.Denied) {
    if (AlarmMatchesFolded(folded, *alarm)) denied = true;
    Rest(settings_.RecordRest);
  }
  scan.matched.clear();
  // Allow entries are tested only for records that no deny entry matched; the matches collect in
  // scan.matched, which is cleared for each record.
  if (!denied) {
    for (const CachedAlarm* alarm : scan.alarms.Allowed) {
      if (AlarmMatchesFolded(folded, *alarm)) scan.matched.push_back(alarm);
      Rest(settings_.RecordRest);
    }
  }
  // The record's alarms are queued and its progress told one right after the other, so
  // that an engine that ends between records leaves none of its alarms unaccounted for.
  bool raised = false;
  // An alarm that fails to queue ends the scan before the record counts as read.
  for (const CachedAlarm* alarm : scan.matched) {
    if (!RaiseAlarm(scan, *alarm, record, &raised)) {
      scan.queueFailed = true;
      return false;
    }
  }
  ++scan.recordsRead;
  // Progress goes out only when this record queued something, so the bookmark includes the record
  // just counted.
  if (raised) SendProgress(scan);
  Rest(settings_.RecordRest);
  // ProcessStop is checked only at every 40th record, such as records 40, 80 and 120.
  if (scan.recordsRead % kStopCheckEvery == 0 && CheckProcessStop()) {
    scan.stopped = true;
    return false;
  }
  return true;
}

bool ScanEngine::RaiseAlarm(const ScanState& scan, const CachedAlarm& alarm, const EventRecord& record,
                            bool* queued) {
  std::vector<std::string> own;
  // An alarm with its own notification name uses that notification list; otherwise the log's
  // notifications apply.
  if (!alarm.NotificationName.empty()) own = cache_.NotificationNamed(alarm.NotificationName);
  const std::vector<std::string>& notifications = alarm.NotificationName.empty() ? scan.alarms.Notifications : own;
  for (const std::string& notification : notifications) {
    // Each message is built and sent while the sweep mutex is held.
    platform::WaitForSingleObject(sweepMutex_, platform::INFINITE);
    QueueMessageHead head{scan.job.IDName, scan.job.Domain,  scan.job.LogType,     alarm.AlarmID,
                          alarm.ThresholdCount, notification, LocalNow()};
    std::string text = CutQueueMessage(BuildQueueMessage(QueueMessageOf(head, record)));
    bool sent = queueChannel_.SendMessage(text);
    platform::ReleaseMutex(sweepMutex_);
    if (!sent) {
      // The notification engine has ended (the service starts it again) or does not
      // take messages: the record is read again by the log's next job. Said once until
      // the queue takes messages again.
      if (!queueDown_) LogError(std::string(msg::k107) + text, 2, false);
      queueDown_ = true;
      return false;
    }
    // A successful send clears queueDown_, so the next failure is logged again.
    queueDown_ = false;
    *queued = true;
  }
  return true;
}

}  // namespace vardel
