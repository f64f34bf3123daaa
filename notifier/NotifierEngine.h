// The notification engine: takes queued alarms from its mailslot, keeps to the
// operation hours, thresholds and flood limits, sends by each method of a notification
// and broadcasts to the listener consoles.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/EventWriter.h"
#include "common/SenderCheck.h"
#include "common/cvbMailslot.h"
#include "config/Reghack.h"
#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"
#include "messaging/FailQueueEntry.h"
#include "messaging/NotificationTexts.h"
#include "messaging/QuillpostLibrary.h"
#include "notifier/ConfigCache.h"
#include "notifier/FloodControl.h"
#include "notifier/NotifierSettings.h"
#include "notifier/ThresholdAlarms.h"
#include "platform/tapi/Tapi.h"

namespace vardel {

class cvbTAPI;

/// The event-log record types of the engine's reports.
enum class ReportType : std::int16_t { Error = 1, Warning = 2 };

class NotifierEngine {
 public:
  struct Options {
    /// Where the messaging library is loaded from.
    std::filesystem::path quillpost = QuillpostLibrary::DefaultPath();
    /// Whether the loop sleeps its rests (tests that drive passes turn it off).
    bool rest = true;
    /// The pause before the next waiting page is dialled after a call has ended.
    std::chrono::milliseconds pageDelay{3000};
  };

  NotifierEngine();
  explicit NotifierEngine(Options options);
  ~NotifierEngine();
  NotifierEngine(const NotifierEngine&) = delete;
  NotifierEngine& operator=(const NotifierEngine&) = delete;

  /// Opens the channels, reads the settings, loads the messaging library and selects
  /// the pager modem. False after a fatal report.
  bool Start();
  /// One pass of the loop; false when the engine has ended (orderly or fatal).
  bool RunPass();
  /// The rest after a pass: the pass rest, or after a pass that found no message (and
  /// with no pager call under way) a wait for the next one, up to IdleWait.
  void RestAfterPass();
  /// Passes until the engine ends; the process's exit code (0 orderly, 1 fatal).
  int Run();

  /// Sends CurrentAlarm by every allowed method of its notification, then broadcasts.
  void DispatchNotification(std::string_view extra);
  /// Works off the fail queue once.
  void RetryFailQueue();

  // The senders of the methods.
  void SendEmailNotification(std::string_view recipients, std::string_view alarmName, std::string_view additional,
                             std::string_view customSubject, std::string_view customBody);
  void SendPage(std::string_view phoneNumber, std::string_view pagerString);
  void SendPopupNotification(std::string_view networkName, std::string_view alarmName, std::string_view additional,
                             std::string_view customSubject, std::string_view customBody);
  void SendSyslogNotification(std::string_view servers, std::int32_t port, std::int32_t priority,
                              std::string_view alarmName);
  void BroadcastToListeners(std::string_view alarmName, std::string_view additional);

  /// Writes one report; a fatal one ends the engine.
  void LogError(std::string_view message, ReportType type, bool fatal);

  const NotifierSettings& settings() const { return settings_; }
  AlarmRecord& CurrentAlarm() { return current_; }
  ConfigCache& cache() { return cache_; }
  FloodControl& flood() { return *flood_; }
  ThresholdQueue& thresholds() { return thresholds_; }
  cvbTAPI* modem() { return modem_.get(); }
  const std::vector<std::string>& waitingPages() const { return waitingPages_; }
  bool ended() const { return ended_; }
  bool fatal() const { return fatal_; }
  std::uint32_t passCounter() const { return passCounter_; }
  /// The moment the texts are built at; tests fix it.
  void SetTextClock(std::function<TextClock()> clock) { textClock_ = std::move(clock); }

  /// Reads ProcessStop; at 1 ends the engine in order. True when the engine has ended.
  bool CheckProcessStop();
  /// Lets the modem line's events through once.
  void DoEvents();

 private:
  /// Reports a refused writer of the queue, at most once a minute per user.
  void RefuseQueueWriter(const platform::MailslotSender* sender);
  void QueueRegularMessage(std::string_view text);
  void QueueThresholdMessage(std::string_view text);
  void ProcessRegularMessages();
  void ProcessThresholdMessages();
  bool ConfigChanged();
  void ReloadConfiguration();
  void InsertEvent(std::string_view notificationName, std::string_view tableName);
  bool InOperationHours() const;
  void Rest(std::int32_t milliseconds) const;
  void CheckModemTime();
  void InitModem();
  void LineEvent(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
  /// Dials dial; a page the modem line refuses is reported and the next waiting one tried.
  void DialPage(std::string dial);
  static void LineCallbackThunk(platform::DWORD device, platform::DWORD message, platform::DWORD_PTR instance,
                                platform::DWORD_PTR param1, platform::DWORD_PTR param2, platform::DWORD_PTR param3);
  void EndInOrder();
  /// Hands one send to a background job with tag; the library's result (kJobStarted...).
  std::int32_t StartBackgroundSend(const FailQueueEntry& entry, const std::string& tag);
  /// A first send: started, or else kept in the fail queue and reported.
  void SendOrKeep(FailQueueEntry entry);

  struct BroadcastFields {
    std::int32_t AlarmID = 0;
    std::string NotificationName;
    LocalTime EventTime{};
    std::string Source, TypeOfEvent, Category;
    std::int32_t EventID = 0;
    std::string User, Computer, Description;
    bool operator==(const BroadcastFields&) const = default;
  };

  Options options_;
  Reghack registry_;
  EventWriter writer_;
  cvbMailslot broadcast_{cvbMailslot::Build::Notifier};
  cvbMailslot queue_{cvbMailslot::Build::Notifier};
  QuillpostLibrary post_;
  RefusalReports refusals_;
  NotifierSettings settings_;
  ConfigCache cache_;
  std::unique_ptr<FloodControl> flood_;
  ThresholdQueue thresholds_;
  std::vector<std::string> regularQueue_;
  AlarmRecord current_;
  BroadcastFields lastBroadcast_;
  LocalTime lastConfigLoad_{};
  std::uint32_t passCounter_ = 0;
  std::unique_ptr<cvbTAPI> modem_;
  std::vector<std::string> waitingPages_;
  /// The dial string of the call the line is placing, for the report when it fails.
  std::string dialling_;
  std::function<TextClock()> textClock_;
  /// When the threshold list was last evaluated.
  std::chrono::steady_clock::time_point lastThresholdPass_{};
  /// Set when a send found no free job slot in this pass (or retry).
  bool slotsBusy_ = false;
  /// The last pass found no message waiting.
  bool passFoundNothing_ = false;
  bool broadcastOpen_ = false;
  bool ended_ = false;
  bool fatal_ = false;
};

}  // namespace vardel
