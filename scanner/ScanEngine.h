// The scanning engine: start-up, settings, channels and the job loop, and the scan of
// one log per job, from its JobMessage to its JobDoneStatement and statistics.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/EventWriter.h"
#include "common/JobMessages.h"
#include "common/SenderCheck.h"
#include "common/cvbMailslot.h"
#include "config/Reghack.h"
#include "config/Stamps.h"
#include "platform/com/ComObject.h"
#include "platform/core/Handle.h"
#include "platform/netapi/NetAdminControl.h"
#include "scanner/ConfigCache.h"
#include "scanner/EventRecord.h"
#include "scanner/LogHandleCache.h"
#include "scanner/RecordShaping.h"

namespace vardel {

/// The settings an engine reads once at start, and the rests derived from them.
struct ScannerSettings {
  std::string ConfigMDBPath;
  std::int32_t CPURestFactor = 0;
  bool TurboScan = false;
  bool TransformASF = false;
  bool TransformKO = false;
  bool TransformUser = false;
  bool CacheHandles = false;
  std::int32_t LoopRest = 0;    ///< CPURestFactor div 4, after every pass
  std::int32_t RecordRest = 0;  ///< CPURestFactor div 1000 (at least 1), 0 with TurboScan
  std::int32_t IdleWait = 0;    ///< the longest wait after a pass that found no job
};

/// The class identifier of the classic reader control and the ProgIDs the engine creates.
inline constexpr std::string_view kClassicReaderClsid = "{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}";
inline constexpr std::string_view kVistaReaderProgId = "VardelChannels.WinEVTReader";
inline constexpr std::string_view kDirectoryProgId = "Quillnet.Quillnet";

class ScanEngine {
 public:
  /// commandLine is the job mailslot's name (blanks around it are dropped).
  explicit ScanEngine(std::string_view commandLine);
  ~ScanEngine();
  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;

  /// The whole program: waits 1500 ms, starts up and runs jobs until ProcessStop is 1.
  /// 0 after the orderly end, 1 when the start-up failed (message 103). Fatal reports
  /// end the process from inside.
  int Main();

  /// Start-up steps 2 to 9. False after a start-up failure, which has been reported as
  /// message 103 and has released what was made.
  bool StartUp();
  /// Reads the settings and opens the mutexes; false when a numeric setting is absent or
  /// no number. Message 106 (fatal) for an empty ConfigMDBPath or a CPURestFactor of 0.
  bool LoadScannerSettings();
  /// Creates the job mailslot and opens the two clients; message 108 (fatal) on failure.
  void OpenScannerChannels();

  /// Passes until the engine has ended in order.
  void RunJobLoop();
  /// One pass: the jobs waiting now (after a reload when the change stamp moved), the
  /// stop check and the loop's rest; a pass that found no job waits for one instead,
  /// up to IdleWait. False once the engine has ended.
  bool RunPass();
  /// Reads ProcessStop; at 1 ends in order and answers true.
  bool CheckProcessStop();
  /// True when LastDBUpdate is at least a second later than the last load, which it then
  /// becomes. Message 109 (fatal) for a stamp that is not six numbers.
  bool ConfigChanged();
  /// Loads the configuration copies; messages 102 and 110 are fatal.
  void ReloadConfiguration();
  /// Writes MessageText under "Vardel Service" with event ID 1 (1 error, 2 warning, 3
  /// information); Fatal ends the process at once.
  void LogError(std::string_view MessageText, std::int16_t EventType, bool Fatal);

  /// Does the whole of one scan job.
  void ScanLog(std::string_view jobMessage);
  /// Writes message once per engine run for the server and the message's last ten
  /// characters.
  void WarnOnce(std::int16_t eventType, const std::string& message, std::string_view serverName);

  /// The Windows major version of computer; 0 when it cannot be learnt.
  std::int32_t TargetMajorVersion(std::string_view computer);
  /// True when the service "wecsvc" exists on computer and is not stopped.
  bool EventCollectorRunning(std::string_view computer);
  /// This computer's name, without backslashes.
  std::string ThisComputerName() const;

  const ScannerSettings& Settings() const { return settings_; }
  ConfigCache& Cache() { return cache_; }
  LogHandleCache& HandleCache() { return handleCache_; }
  bool Ended() const { return ended_; }
  LocalTime LastConfigLoad() const { return lastConfigLoad_; }
  const std::vector<std::string>& WarnedKeys() const { return warnedKeys_; }
  /// How many times the stop check ran (tests count it).
  int StopChecks() const { return stopChecks_; }

 private:
  struct ScanState {
    JobFields job;
    LogAlarmSet alarms;
    std::int32_t recordsRead = 0;
    bool stopped = false;
    /// An alarm of the record being read could not be queued: the job ends before that
    /// record, which the log's next job reads again.
    bool queueFailed = false;
    /// The log's bookmark once the records read so far are done.
    std::function<JobBookmark()> bookmark;
    /// The watch alarms the record being read matches.
    std::vector<const CachedAlarm*> matched;
  };

  void ScanClassicLog(ScanState& scan, const std::string& unc, const std::string& logName);
  void ScanChannelLog(ScanState& scan, const std::string& unc, const std::string& logName);
  /// The two matching passes, the record's rest and the count; false when the stop
  /// check ended the engine or an alarm of the record could not be queued.
  bool ProcessRecord(ScanState& scan, const EventRecord& record);
  /// Queues the alarm once per notification; false when a message could not be queued.
  /// *queued tells whether any was.
  bool RaiseAlarm(const ScanState& scan, const CachedAlarm& alarm, const EventRecord& record, bool* queued);
  /// Sends the statement that ends a job, again and again until the service takes it or
  /// the engine is told to stop: a row whose job never answers is not scanned again.
  void SendJobDone(const std::string& statement);
  /// Tells the service how far a job has come; a statement it cannot take is passed
  /// over (the job's end moves the bookmark all the same).
  void SendProgress(const ScanState& scan);
  void WriteStatistics(const std::string& idName, std::int32_t records,
                       std::chrono::steady_clock::time_point* started);
  void Rest(std::int32_t milliseconds) const;
  void EndInOrder();
  void ReleaseObjects();

  std::string jobSlotName_;
  Reghack registry_;
  EventWriter eventWriter_;
  platform::NetAdminControl netApi_;
  platform::ComObject domainApi_;
  cvbMailslot jobChannel_{cvbMailslot::Build::Scanner};
  RefusalReports refusedJobs_;  // writers of jobs that are not the engine's user
  cvbMailslot queueChannel_{cvbMailslot::Build::Scanner};
  // The service's client build: a statement for a log with long names goes in parts,
  // and each one reaches the job-done slot of the service running now.
  cvbMailslot jobDoneChannel_{cvbMailslot::Build::Service};
  bool isWin2000Host_ = false;
  bool isVistaHost_ = false;
  platform::HANDLE sweepMutex_ = 0;
  platform::HANDLE jobDoneMutex_ = 0;
  platform::HKEY statisticsKey_ = 0;
  LocalTime lastConfigLoad_;
  ScannerSettings settings_;
  ConfigCache cache_;
  LogHandleCache handleCache_;
  SecurityRecordNames securityNames_;
  std::vector<std::string> warnedKeys_;
  bool ended_ = false;
  /// A queue message could not be written, and none has been since: reported once.
  bool queueDown_ = false;
  int stopChecks_ = 0;
  // The last reading of ProcessStop and the registry's change stamp it was made under.
  bool processStopSet_ = false;
  std::optional<std::uint64_t> processStopStamp_;
};

/// The names of log types 1 to 6; empty for any other number.
std::string_view LogNameOf(std::int32_t logType);

}  // namespace vardel
