// The monitoring service VardelKeeper: its program state, the service entry and control
// handler with the stop sequence, the start of the engines and the monitoring loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/EventWriter.h"
#include "common/JobDoneStatement.h"
#include "common/SenderCheck.h"
#include "common/cvbMailslot.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/com/ComObject.h"
#include "platform/process/Process.h"
#include "platform/service/Service.h"
#include "service/ChannelReader.h"
#include "service/KeeperSettings.h"
#include "service/LogHandles.h"
#include "service/PingStates.h"
#include "service/Pinger.h"
#include "service/ScanJobs.h"

namespace vardel {

inline constexpr std::string_view kKeeperServiceName = "Vardel Service";

extern const std::string_view kNoDatabaseText;

/// The waits of the service. The defaults are the service's own; tests shorten them.
struct KeeperTimings {
  std::chrono::milliseconds engineStartWait{3500};
  std::chrono::milliseconds channelRetryPause{1000};
  int channelAttempts = 11;
  std::chrono::milliseconds stopGraceStep{1800};
  int stopGraceSteps = 5;
  std::chrono::milliseconds rowRetryPause{200};
  /// How long a scan job may stay out before the service says so (a job whose engine
  /// still runs is waited for; a row marked by another hand is freed); zero derives it
  /// for each job (JobAllowance and the jobs queued before it).
  std::chrono::milliseconds jobTimeout{0};
  /// How long the service's statements wait for a database another program holds locked.
  std::chrono::milliseconds databaseLockWait{30000};
};

/// How long one scan job may keep its engine busy: the rest after the job, and for
/// every record it may read (those between the bookmark and the log's end when it was
/// sent, and up to PriorRecordLimit more that the log may gain before its turn comes) a
/// rest for the record and one for each alarm it is held against, allowed and denied.
/// A job may stay out ten minutes more than its own and the allowances of the jobs
/// queued before it on its engine before the service says it is overdue.
std::chrono::milliseconds JobAllowance(const KeeperSettings& settings, std::int64_t records, std::int64_t alarms);

/// The records a job reads at least: from its start to the log's last record (n
/// records, the oldest numbered o), by the log's reading mode.
std::int64_t RecordsOfJob(bool channel, std::int32_t n, std::int32_t o, const JobStart& start);

class Keeper {
 public:
  explicit Keeper(KeeperTimings timings = {});
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  /// The program: "install", "uninstall" (any case, blanks around), or the service.
  /// Returns the process's exit code.
  int Main(const std::vector<std::string>& args);

  /// The first part of Main shared by all its lives: the reader object on a Vista host,
  /// the settings, the database (whose waiting rows are freed). False when the program
  /// must end; the reason has been written to the Application log.
  bool Prepare();

  void ServiceMain(platform::DWORD argc, const std::vector<std::string>& argv);
  void ServiceHandler(platform::DWORD control);

  /// Start-up, the loop until stopped, and the loop's end.
  void MonitorLogs();
  /// Applies the job-done statements waiting on the job-done channel.
  void ProcessJobDoneMessages();
  /// Stops as the stop control does when the process is asked to end (SIGTERM, SIGINT):
  /// a thread of its own waits for those signals, which every other thread blocks.
  void StopOnTerminationSignals();
  /// A stop control has arrived.
  bool StopRequested() const { return stopRequested_; }
  /// Tells the loop to end (as a stop control does) without the stop sequence.
  void RequestLoopEnd() { serviceRunning_ = false; }
  /// The loop runs (ServiceMain sets it before MonitorLogs).
  void SetRunning() { serviceRunning_ = true; }

  /// Starts again every engine that has ended, each as soon as its pause allows: none
  /// after an engine that ran a minute or more, else doubling from two seconds to five
  /// minutes, so that an engine that ends at once does not spin.
  void SuperviseEngines();

  // Observers for the tests and the stop sequence.
  const KeeperSettings& Settings() const { return *settings_; }
  std::uint64_t PassCount() const { return passes_; }
  bool LoopEnded() const { return connectionReleased_; }
  std::vector<platform::ProcessHandle> EngineProcesses();
  const PingStateTable& PingStates() const { return pingStates_; }
  std::int32_t NextScannerIndex();

 private:
  void Write(const std::string& text, std::int16_t type);
  /// Reports a control the dispatcher refused, at most once a minute per user.
  void ReportRefusedControl(platform::DWORD control, std::uint32_t user, std::uint32_t process);
  void Report(platform::DWORD state);
  bool OpenConfigDatabase();
  void Install();
  void Uninstall();

  // Start-up.
  bool StartUp();
  void ClearWorkspace();
  void SetProcessStopValue(std::int32_t value);
  bool CreateJobDoneChannel();
  void ApplyTemplateNames();
  void StartEngines();
  bool OpenEngineChannels();

  // The loop.
  platform::ado::HRESULT WalkRows();
  void ProcessRow();
  bool ComputerAnswers(const std::string& computerName);
  void SendPingNotification(const std::string& name, bool answered);
  /// A row whose job is out: the job of an engine that has ended is lost and the row
  /// freed; one of a living engine is waited for (said once when it is overdue); a mark
  /// this run did not set is freed when its time is up.
  void WatchJobOut(const std::string& key, const std::string& idName, const std::string& domain,
                   const std::string& computer, std::int32_t logType);
  /// Whether the engine serving VDScanQueue<index> has ended.
  bool EngineEnded(std::int32_t index);
  /// The process serving VDScanQueue<index> now (0 when none).
  pid_t EnginePid(std::int32_t index);
  /// The next living engine in turn.
  std::int32_t EngineForJob();
  /// Stores the job results waiting in memory, in the order they came for each row; a
  /// database that refuses them is reported once, and they wait for the next try.
  void StoreJobResults();
  /// Frees a row whose job will not answer, through the same store as the results.
  void FreeRow(const std::string& idName, const std::string& domain);
  /// A bookmark the database has not taken yet replaces the row's; true when the row has
  /// results waiting (it is free, whatever the database says).
  bool UnstoredBookmark(const std::string& key, std::int32_t* L, std::int32_t* R) const;
  /// The alarms a log may be held against, at most: every alarm of the site.
  std::int64_t AlarmCount();
  bool SetRowStatus(std::int32_t status);
  /// Stamps the row's LastCheck value now: kept with the stamps of the rows before it
  /// and written with them, at the latest when a job is sent or the pass ends.
  void WriteLastCheck(const std::string& idName);
  void WriteStamps();
  void EndLoop();

  KeeperTimings timings_;
  Reghack registry_;
  /// The statistics key, kept open for the LastCheck stamps of every row.
  platform::HKEY statisticsKey_ = 0;
  /// LastCheck value names and their stamps, not yet written.
  std::vector<std::pair<std::string, std::string>> stamps_;
  static constexpr std::size_t kStampsPerWrite = 100;
  EventWriter writer_;
  RefusalReports refusedControls_;  // used by the dispatcher's thread only
  RefusalReports refusedJobDone_;   // writers of job-done messages that are not the service's user
  Pinger pinger_;
  /// The network-administration control: created at start, none of its members called.
  platform::ComObject netApiControl_;
  ChannelReader channelReader_;
  bool isVistaHost_ = false;
  std::optional<KeeperSettings> settings_;
  bool pingTest_ = false;

  std::unique_ptr<platform::ado::Connection> connection_;
  std::unique_ptr<platform::ado::Recordset> serverRecordset_;
  std::atomic<bool> serviceRunning_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopSequenceStarted_{false};
  std::atomic<bool> stopSequenceDone_{false};
  std::atomic<bool> connectionReleased_{false};
  std::atomic<std::uint64_t> passes_{0};

  platform::SERVICE_STATUS_HANDLE statusHandle_ = 0;
  platform::SERVICE_STATUS status_;
  std::mutex statusLock_;

  std::mutex enginesLock_;
  std::vector<platform::ProcessHandle> engineProcesses_;
  /// Beside each engine process: how it is started, and when it was and may be again.
  struct EngineStart {
    std::vector<std::string> argv;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point next;
    int quickEnds = 0;
    bool waiting = false;
  };
  std::vector<EngineStart> engineStarts_;
  /// Starts engine i (0 the notification engine, else scanning engine i) into its place.
  platform::ProcessHandle StartEngine(std::size_t i);

  platform::HANDLE sweepMutex_ = 0;
  platform::HANDLE jobDoneMutex_ = 0;
  std::unique_ptr<cvbMailslot> jobDoneChannel_;
  std::vector<std::unique_ptr<cvbMailslot>> scannerChannels_;
  bool engineChannelsOpen_ = false;
  std::unique_ptr<cvbMailslot> notifierChannel_;
  std::int32_t scannerIndex_ = 0;

  std::unique_ptr<LogHandles> logHandles_;
  std::unique_ptr<SkippedLogReporter> skipped_;
  PingStateTable pingStates_;
  /// Answers of this pass by computer (upper case): one echo and one count per pass.
  std::map<std::string, bool> pingedThisPass_;
  /// A scan job out: when it was sent (or first seen out) or last reported progress, to
  /// which engine and process (0 when not known), the engine time it needs
  /// (JobAllowance) and how long it may stay out, counted from then. The service's own
  /// record of it decides, whatever the database holds.
  struct JobOut {
    std::chrono::steady_clock::time_point sent;
    std::int32_t engine = 0;
    pid_t process = 0;
    std::chrono::milliseconds allowance{0};
    std::chrono::milliseconds limit{0};
    bool overdueReported = false;
  };
  std::map<std::string, JobOut> jobsOut_;
  /// Job results received and not stored yet, oldest first, with the texts they came as.
  struct JobResult {
    JobDone done;
    std::string text;
  };
  std::deque<JobResult> unstoredResults_;
  /// The database has refused a result, and not all have been stored since.
  bool storeRefused_ = false;
  /// The alarms of the site, counted once per pass (-1: not yet).
  std::int64_t alarmCount_ = -1;
};

/// The key of a row: IDName and Domain, compared without regard to case as the
/// database does.
std::string RowKey(std::string_view idName, std::string_view domain);

}  // namespace vardel
