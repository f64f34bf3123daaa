/*
 * Runs the notification engine. Start opens the broadcast and queue mailslots, reads settings,
 * loads the messaging library and sets up the optional pager modem; Run then repeats RunPass until
 * the engine ends. Each pass takes messages off the queue, refuses those whose writer is not this
 * engine's user, reloads the configuration cache when its registry stamp is newer, and sends
 * alarms by e-mail, pager, pop-up, event table, syslog and listener broadcast. Regular alarms pass
 * through flood control, while threshold alarms are grouped by thresholds_ and dispatched through
 * hooks. The alarm being sent is held in current_. Sends the library refuses go to fail-queue
 * files, which RetryFailQueue works through later.
 */
#include "notifier/NotifierEngine.h"

#include <chrono>
#include <thread>

#include "common/ChannelNames.h"
#include "config/Settings.h"
#include "messaging/AlarmRecord.h"
#include "messaging/EventArchive.h"
#include "messaging/FailQueueEntry.h"
#include "messaging/SendJobTable.h"
#include "messaging/Senders.h"
#include "messaging/cvbTAPI.h"
#include "notifier/ConfigLoader.h"
#include "platform/core/Text.h"
#include "platform/tapi/Tapi.h"

namespace vardel {
namespace {

namespace chr = std::chrono;

constexpr std::string_view kStringChannels =
    "Notification communication channels could not be opened.  The notification engine will now terminate.";
constexpr std::string_view kStringBroadcastChannel =
    "A mailslot could not be opened to send NetBIOS alarm notifications.  No NetBIOS notifications will be sent.";
constexpr std::string_view kStringModem =
    "The TAPI-compliant data modem selected for pager notifications could not be initialized.  Please make sure "
    "that it is working correctly.  If necessary, you may need to adjust your choice of modem in the Preferences "
    "section of the Vardel configuration program.";
constexpr std::string_view kStringMessagingLibrary =
    "The messaging library could not be loaded.  E-mail, network pop-up and syslog notifications cannot be "
    "sent.  The notification engine will now terminate.  Reason: ";
constexpr std::string_view kStringUnreadableQueueText =
    "A message in the notification queue could not be read and was dropped: ";

// The forged text is not shown: a record written from it could itself trip an alarm.
constexpr std::string_view kStringForeignQueueWriter =
    "A message to the notification queue was refused, because its writer does not run as the Vardel Service's "
    "user: ";

constexpr std::string_view kStringUnreadableStamp =
    "A registry key could not be opened.  Please make sure the Vardel Service has full admin rights on the "
    "machine it is installed on.";

constexpr std::string_view kStringGivenUp =
    "A message could not be delivered for more than a day of retries and was given up: ";

constexpr std::string_view kStringNoSlotQueued =
    "The following message could not be started because no background send was free, and was queued for "
    "re-delivery.  If the Vardel Service is generating multiple warnings like this one, a mail server may be "
    "holding its connections without answering.  For more information, view queued file:  ";
constexpr std::string_view kStringNoSlotLost =
    "A message could not be started because no background send was free, and the fail queue could not be "
    "written, so it was not sent.  Recipient: ";
constexpr std::string_view kStringPageNotDialled =
    "A pager notification could not be dialled by the modem and was not sent.  Dial string: ";
constexpr std::string_view kStringPopupTooLong =
    "A network pop-up notification was too long for a pop-up and was not sent.  Recipient: ";

// The modem line's events arrive through this; the engine has one line at most.
NotifierEngine* g_lineEngine = nullptr;

// InsertEvent uses this to choose the Jet path. Case is ignored, so "Events.Mdb" counts, and a
// text shorter than four characters never does.
bool EndsWithMdb(std::string_view text) {
  if (text.size() < 4) return false;
  std::string tail(text.substr(text.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".MDB";
}

// Used for the fail-queue tags, so "none", "None" and "NONE" all match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece. When
// no separator is left, at is npos and substr takes the rest.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    pieces.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return pieces;
}

// How many times the clock has passed the start of a minute between two moments.
std::int64_t MinuteBoundaries(LocalTime from, LocalTime to) {
  // Counts minute starts, not whole minutes: from 10:00:59 to 10:01:00 gives 1, while from
  // 10:00:00 to 10:00:59 gives 0.
  return chr::floor<chr::minutes>(to).time_since_epoch().count() -
         chr::floor<chr::minutes>(from).time_since_epoch().count();
}

}  // namespace

NotifierEngine::NotifierEngine() : NotifierEngine(Options{}) {}

// Until Start replaces it, flood_ has default settings with flood control off, so the gate lets
// every method through.
NotifierEngine::NotifierEngine(Options options)
    : options_(std::move(options)), flood_(std::make_unique<FloodControl>(FloodSettings{})),
      textClock_(SystemTextClock) {}

NotifierEngine::~NotifierEngine() {
  // Clearing the line hook makes the thunk drop any later line event instead of reaching a
  // destroyed engine.
  if (g_lineEngine == this) g_lineEngine = nullptr;
}

// Every report goes to the event log. A fatal one also sets ended_, which makes RunPass return
// false, and fatal_, which makes Run return 1.
void NotifierEngine::LogError(std::string_view message, ReportType type, bool fatal) {
  writer_.WriteEvent(std::string(message), static_cast<std::int16_t>(type), std::string(kVardelServiceSource));
  if (fatal) {
    fatal_ = true;
    ended_ = true;
  }
}

bool NotifierEngine::Start() {
  // A broadcast mailslot that cannot be opened only costs the listener broadcasts. The queue is
  // required, so its failure ends the engine.
  broadcastOpen_ = broadcast_.InitializeMailslot(kConsoleMailslot, false, false);
  if (!broadcastOpen_) LogError(kStringBroadcastChannel, ReportType::Error, false);
  if (!queue_.InitializeMailslot(kNotificationQueueName, true, true)) {
    LogError(kStringChannels, ReportType::Error, true);
    return false;
  }
  settings_ = LoadNotifierSettings(registry_);
  if (!settings_.Usable()) {
    LogError(kStringRequiredParameters, ReportType::Error, true);
    return false;
  }
  lastConfigLoad_ = FirstLoadStamp();
  // Flood control is rebuilt here because the constructor's instance had no settings yet.
  flood_ = std::make_unique<FloodControl>(settings_.Flood);
  if (!post_.Load(options_.quillpost)) {
    LogError(std::string(kStringMessagingLibrary) + post_.error(), ReportType::Error, true);
    return false;
  }
  // Modem trouble is only a warning, so Start succeeds with or without a pager line.
  InitModem();
  return true;
}

void NotifierEngine::InitModem() {
  waitingPages_.clear();
  // DataModemIndex is 1-based, with 0 meaning no pager modem. SetModemToUse takes it 0-based, so a
  // setting of 3 selects modem 2.
  if (settings_.DataModemIndex == 0) return;
  // cvbTAPI gets only the static thunk, so line events find this engine through g_lineEngine.
  g_lineEngine = this;
  modem_ = std::make_unique<cvbTAPI>(&NotifierEngine::LineCallbackThunk);
  if (!modem_->SetModemToUse(static_cast<std::int16_t>(settings_.DataModemIndex - 1))) {
    LogError(kStringModem, ReportType::Warning, false);
    // Zeroing the index makes DispatchNotification skip the pager method from now on.
    settings_.DataModemIndex = 0;
  }
}

void NotifierEngine::LineCallbackThunk(platform::DWORD, platform::DWORD message, platform::DWORD_PTR,
                                       platform::DWORD_PTR param1, platform::DWORD_PTR param2, platform::DWORD_PTR) {
  if (g_lineEngine) g_lineEngine->LineEvent(message, param1, param2);
}

void NotifierEngine::LineEvent(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2) {
  if (!modem_) return;
  if (message == platform::LINE_CALLSTATE && param1 == platform::LINECALLSTATE_DISCONNECTED) {
    modem_->Disconnect();
  }
  // A dial the modem could not even start (its device gone, say) brings no call state that
  // would end the call, so every later page would wait behind it for good.
  if (message == platform::LINE_REPLY && modem_->isConnected() && param2 != 0 &&
      static_cast<platform::LONG>(param1) == modem_->CallRequest()) {
    LogError(std::string(kStringPageNotDialled) + dialling_, ReportType::Warning, false);
    modem_->Disconnect();
  }
  // Only a LINE_REPLY while idle moves the page queue on: the first waiting page is dialled after
  // options_.pageDelay, which this thread sleeps through.
  if (!modem_->isConnected() && message == platform::LINE_REPLY && !waitingPages_.empty()) {
    std::this_thread::sleep_for(options_.pageDelay);
    std::string next = waitingPages_.front();
    waitingPages_.erase(waitingPages_.begin());
    DialPage(std::move(next));
  }
}

void NotifierEngine::DialPage(std::string dial) {
  // Tries the given page, then each waiting page in order, until one dial starts. Each page that
  // fails is reported and dropped; if all fail, dialling_ keeps its previous string.
  while (!modem_->Connect(dial)) {
    LogError(std::string(kStringPageNotDialled) + dial, ReportType::Warning, false);
    if (waitingPages_.empty()) return;
    dial = waitingPages_.front();
    waitingPages_.erase(waitingPages_.begin());
  }
  dialling_ = std::move(dial);
}

void NotifierEngine::DoEvents() { platform::PumpLineEvents(); }

bool NotifierEngine::InOperationHours() const {
  // OperationHours holds one bit per cell; a message read while the current cell's bit is clear is
  // dropped unsent.
  return settings_.OperationHours.test(static_cast<std::size_t>(OperationHoursCellOf(LocalNow())));
}

void NotifierEngine::Rest(std::int32_t milliseconds) const {
  // With options_.rest off every rest is skipped, and a zero or negative length never sleeps.
  if (options_.rest && milliseconds > 0) std::this_thread::sleep_for(chr::milliseconds{milliseconds});
}

void NotifierEngine::CheckModemTime() {
  if (modem_) modem_->CheckExpiredTime(settings_.ModemDisconnect);
}

bool NotifierEngine::CheckProcessStop() {
  if (ended_) return true;
  Settings settings(registry_);
  // The registry flag is read again on every call, including before each dispatch, so a stop takes
  // effect between two notifications.
  if (!settings.Flag("ProcessStop", FlagRule::OnWhenOne)) return false;
  EndInOrder();
  return true;
}

void NotifierEngine::EndInOrder() {
  // A call still up is hung up before the modem object goes, and the line hook is cleared with it,
  // so the thunk has nothing to forward to.
  cache_.Clear();
  if (modem_ && modem_->isConnected()) modem_->Disconnect();
  modem_.reset();
  if (g_lineEngine == this) g_lineEngine = nullptr;
  broadcast_.Terminate();
  queue_.Terminate();
  ended_ = true;
}

int NotifierEngine::Run() {
  while (RunPass()) RestAfterPass();
  // A stop through ProcessStop ends with 0; only a fatal report gives 1.
  return fatal_ ? 1 : 0;
}

void NotifierEngine::RestAfterPass() {
  if (!options_.rest) return;
  // Looking into an empty queue every pass rest costs a wake-up a millisecond at the
  // smallest CPURestFactor: an idle engine waits for the queue instead, and takes what
  // came at the end of the pass rest in which it came, together, as its look would have.
  // A pager call under way keeps the short passes, whose turns let the modem line's
  // events through.
  const bool calling = modem_ && (modem_->isConnected() || !waitingPages_.empty());
  if (passFoundNothing_ && !calling) {
    queue_.WaitForMessages(chr::milliseconds{settings_.IdleWait()}, chr::milliseconds{settings_.PassRest()});
  } else {
    Rest(settings_.PassRest());
  }
}

bool NotifierEngine::RunPass() {
  if (ended_) return false;
  regularQueue_.clear();
  // slotsBusy_ is reset each pass, so every pass asks the messaging library again before sending
  // to the fail queue.
  slotsBusy_ = false;
  // A pass that finds no message is idle, and RestAfterPass then waits on the queue instead of
  // sleeping.
  passFoundNothing_ = queue_.CheckForMessages() == 0;
  if (!passFoundNothing_) {
    // The configuration is checked only on passes that have messages, just before they are
    // dispatched. A fatal reload ends the pass here.
    if (ConfigChanged()) ReloadConfiguration();
    if (ended_) return false;
    std::vector<std::string> texts;
    std::int16_t count = queue_.ReadMessages(texts);
    // A message the reader could not take (longer than the queue's texts may be) is
    // reported, so that nothing is lost without a word.
    for (const std::string& problem : queue_.LastReadProblems()) LogError(problem, ReportType::Warning, false);
    const auto& senders = queue_.LastReadSenders();
    // Texts and senders are taken at positions 1 to count, and each text is cleared as soon as it
    // is used.
    for (std::int16_t i = 1; i <= count; ++i) {
      // Alarms come from the scanning engines and the service, which run as this engine's
      // user; anything else on the queue is forged.
      if (!IsOwnUserSender(senders, static_cast<std::size_t>(i))) {
        RefuseQueueWriter(SenderAt(senders, static_cast<std::size_t>(i)));
        texts[static_cast<std::size_t>(i)].clear();
        continue;
      }
      std::string text(platform::TrimBlanks(texts[static_cast<std::size_t>(i)]));
      texts[static_cast<std::size_t>(i)].clear();
      // Texts starting with kRaisedPrefix are regular alarms. Any other text is a threshold
      // message with its first kThresholdPrefix.size() characters cut, or empty when it is
      // shorter.
      if (InOperationHours()) {
        if (text.rfind(kRaisedPrefix, 0) == 0) QueueRegularMessage(std::string_view(text).substr(kRaisedPrefix.size()));
        else QueueThresholdMessage(text.size() >= kThresholdPrefix.size()
                                       ? std::string_view(text).substr(kThresholdPrefix.size())
                                       : std::string_view());
      }
      DoEvents();
    }
    // All regular alarms are dispatched before the threshold groups are worked, and each stage
    // ends with a short rest and a modem-time check.
    if (!regularQueue_.empty()) ProcessRegularMessages();
    if (ended_) return false;
    Rest(settings_.ShortRest());
    CheckModemTime();
    if (!thresholds_.empty()) ProcessThresholdMessages();
    if (ended_) return false;
    Rest(settings_.ShortRest());
    CheckModemTime();
  } else if (!thresholds_.empty() && chr::steady_clock::now() - lastThresholdPass_ >= chr::seconds{1}) {
    // Waiting groups age out also while nothing new arrives; once a second is enough for
    // windows counted in seconds, and spares the target computers' clocks.
    ProcessThresholdMessages();
    if (ended_) return false;
  }
  // The counter is checked before it is raised. After a retry resets it to 0, the next retry comes
  // fifteen passes later, and idle passes count too.
  if (passCounter_ == 15) {
    RetryFailQueue();
    passCounter_ = 0;
  }
  DoEvents();
  if (CheckProcessStop()) return false;
  ++passCounter_;
  return true;
}

void NotifierEngine::RefuseQueueWriter(const platform::MailslotSender* sender) {
  // refusals_ decides when a sender's refusals are reported; when nothing is due, the message is
  // still refused but not reported.
  const auto unreported = refusals_.Due(sender);
  if (!unreported) return;
  LogError(std::string(kStringForeignQueueWriter) + SenderText(sender) + "." + RefusedSince(*unreported, "messages"),
           ReportType::Warning, false);
}

bool NotifierEngine::ConfigChanged() {
  Settings settings(registry_);
  const std::string text = settings.Text("LastDBUpdate");
  // An empty LastDBUpdate means no change.
  if (text.empty()) return false;
  auto stamp = ParseConfigStamp(text);
  // A stamp that cannot be read would keep every later change from ever being loaded.
  if (!stamp) {
    LogError(kStringUnreadableStamp, ReportType::Error, true);
    return false;
  }
  // Only a strictly newer stamp reloads, and it is recorded before loading, so the same stamp is
  // never loaded twice.
  if (*stamp <= lastConfigLoad_) return false;
  lastConfigLoad_ = *stamp;
  return true;
}

void NotifierEngine::ReloadConfiguration() {
  std::string error;
  bool fatal = false;
  // The loader's own fatal flag decides whether a failed load ends the engine.
  if (!LoadConfigCache(settings_.ConfigMDBPath, cache_, error, fatal)) LogError(error, ReportType::Error, fatal);
}

void NotifierEngine::QueueRegularMessage(std::string_view text) {
  std::string clean;
  // NUL characters inside the text are dropped before parsing, so "A\0B" becomes "AB".
  for (char c : text)
    if (c != '\0') clean += c;
  regularQueue_.push_back(std::move(clean));
}

void NotifierEngine::QueueThresholdMessage(std::string_view text) {
  // A text that thresholds_ cannot parse is reported with a T_ label and its text, and is not
  // kept.
  if (ParseProblem problem = thresholds_.Add(text, LocalNow())) {
    LogError(std::string(kStringUnreadableQueueText) + problem.reason + ": T_" + std::string(text), ReportType::Warning,
             false);
  }
}

void NotifierEngine::ProcessRegularMessages() {
  for (std::string& text : regularQueue_) {
    AlarmRecord parsed;
    // A text that does not parse is reported with an R_ label and skipped; the rest of the batch
    // still goes.
    ParseProblem problem = ParseQueueMessage(text, parsed);
    if (problem) {
      LogError(std::string(kStringUnreadableQueueText) + problem.reason + ": R_" + text, ReportType::Warning, false);
      text.clear();
      continue;
    }
    // current_ is the alarm that the builders and senders below read, so it must be set before
    // DispatchNotification.
    current_ = std::move(parsed);
    text.clear();
    // Prepare runs before the dispatch so that ChannelAllowed and FloodNoteApplies see this
    // alarm's state, and RecordFloodState counts the send afterwards. A stop during the dispatch
    // skips the recording.
    if (settings_.Flood.UseFloodControl) flood_->Prepare(current_, LocalNow());
    DispatchNotification({});
    if (ended_) break;
    if (settings_.Flood.UseFloodControl) flood_->RecordFloodState(current_, LocalNow());
    Rest(settings_.ShortRest());
    CheckModemTime();
  }
  regularQueue_.clear();
}

void NotifierEngine::ProcessThresholdMessages() {
  lastThresholdPass_ = chr::steady_clock::now();
  ThresholdHooks hooks;
  hooks.remoteTime = [](const std::string& computer) { return RemoteTimeOfDay(computer); };
  hooks.localNow = LocalNow;
  // Threshold dispatches clear the flood flags, so every method the notification supports passes
  // the gate and no flood note is added.
  hooks.dispatch = [this](const AlarmRecord& alarm, std::string_view extra) {
    current_ = alarm;
    flood_->ClearDispatchFlags();
    DispatchNotification(extra);
  };
  // Returning false tells thresholds_ the engine is stopping; otherwise each entry is followed by
  // a short rest and a modem-time check.
  hooks.afterEntry = [this] {
    if (CheckProcessStop()) return false;
    Rest(settings_.ShortRest());
    CheckModemTime();
    return true;
  };
  thresholds_.Process(cache_, hooks, current_);
  DoEvents();
}

void NotifierEngine::DispatchNotification(std::string_view extra) {
  if (CheckProcessStop()) return;
  std::string alarmName;
  // An alarm missing from the cache, or without a name, is sent under a made-up name: ID 42 gives
  // "Original Alarm Deleted - Alarm ID #42".
  if (const CachedAlarm* alarm = cache_.Alarm(current_.AlarmID); alarm && !alarm->Name.empty()) {
    alarmName = alarm->Name;
  } else {
    alarmName = "Original Alarm Deleted - Alarm ID #" + std::to_string(current_.AlarmID);
  }
  const CachedNotification* found = cache_.Notification(current_.NotificationName);
  // A notification missing from the cache is reported, and nothing is sent for it, not even the
  // listener broadcast.
  if (found == nullptr || found->Name.empty()) {
    LogError("Notification Abandoned!  Notification '" + current_.NotificationName +
                 "' was deleted from the notifications database.",
             ReportType::Warning, false);
    return;
  }
  const CachedNotification notification = *found;
  std::string subject, body;
  cache_.LookupCustomNotification(notification.Name, subject, body);
  // A method goes only when its bit is in TypesSupported and the flood gate allows it; the pager
  // also needs a non-zero modem setting.
  auto wanted = [&](std::int32_t bit) {
    return (notification.TypesSupported & bit) != 0 && flood_->ChannelAllowed(bit);
  };
  if (wanted(kMethodEmail)) SendEmailNotification(notification.EmailRecipient, alarmName, extra, subject, body);
  if (wanted(kMethodPager) && settings_.DataModemIndex != 0) SendPage(notification.PhoneNumber, notification.PagerString);
  if (wanted(kMethodPopup)) SendPopupNotification(notification.NetworkName, alarmName, extra, subject, body);
  DoEvents();
  if (wanted(kMethodDatabase)) InsertEvent(notification.Name, notification.TableName);
  if (wanted(kMethodSyslog))
    SendSyslogNotification(notification.SyslogServer, notification.SyslogUDPPort, notification.SyslogPriority, alarmName);
  // The listener broadcast ignores TypesSupported and flood control; only DisableMailslots turns
  // it off.
  if (!settings_.DisableMailslots) BroadcastToListeners(alarmName, extra);
}

void NotifierEngine::SendEmailNotification(std::string_view recipients, std::string_view alarmName,
                                           std::string_view additional, std::string_view customSubject,
                                           std::string_view customBody) {
  std::string extra(additional);
  // The flood note goes only with the dispatch that reaches the limit.
  if (flood_->FloodNoteApplies()) extra += "\r\n" + FloodNote(settings_.Flood.FloodExpiration);
  if (recipients.empty()) return;
  // The clock text is taken once, so all recipients of one alarm get the same time.
  const TextClock clock = textClock_();
  // Each comma-separated recipient becomes its own send or fail-queue file.
  for (const std::string& recipient : SplitAt(recipients, ',')) {
    FailQueueEntry mail;
    mail.kind = kSendSmtp;
    mail.to = recipient;
    mail.from = settings_.NotifySenderEmail;
    mail.server = settings_.SMTPServer;
    mail.port = settings_.SMTPPort;
    mail.data = BuildMailText(current_, clock, settings_.NotifySenderEmail, recipient, alarmName, extra, true,
                              customSubject, customBody);
    SendOrKeep(std::move(mail));
  }
}

void NotifierEngine::SendPage(std::string_view phoneNumber, std::string_view pagerString) {
  if (!modem_) return;
  std::string dial = std::string(phoneNumber) + std::string(pagerString);
  // A page is dialled at once only when the modem is idle and no page waits, which keeps pages in
  // arrival order. The others wait for LineEvent.
  if (!modem_->isConnected() && waitingPages_.empty()) {
    DialPage(std::move(dial));
  } else {
    waitingPages_.push_back(std::move(dial));
  }
}

void NotifierEngine::SendPopupNotification(std::string_view networkName, std::string_view alarmName,
                                           std::string_view additional, std::string_view customSubject,
                                           std::string_view customBody) {
  std::string extra(additional);
  if (flood_->FloodNoteApplies()) extra += "\r\n" + FloodNote(settings_.Flood.FloodExpiration);
  FailQueueEntry popup;
  popup.kind = kSendPopup;
  popup.to = std::string(networkName);
  popup.data = BuildMailText(current_, textClock_(), settings_.NotifySenderEmail, networkName, alarmName, extra, false,
                             customSubject, customBody);
  // A text the pop-up cannot carry would be refused at every retry as well.
  if (!PopupTextsFit(popup.to, popup.data)) {
    LogError(std::string(kStringPopupTooLong) + popup.to, ReportType::Warning, false);
    return;
  }
  SendOrKeep(std::move(popup));
}

std::int32_t NotifierEngine::StartBackgroundSend(const FailQueueEntry& entry, const std::string& tag) {
  // Any kind other than syslog or SMTP is sent as a pop-up. The IsDottedIPAddress flag tells the
  // library whether the host is a dotted address.
  switch (entry.kind) {
    case kSendSyslog:
      return post_.SendSysLogMessageAsync(entry.host.c_str(), entry.port, IsDottedIPAddress(entry.host) ? 1 : 0,
                                          entry.data.c_str(), tag.c_str());
    case kSendSmtp:
      return post_.SendSMTPMessageAsyncCP(entry.server.c_str(), IsDottedIPAddress(entry.server) ? 1 : 0,
                                          entry.to.c_str(), entry.from.c_str(), entry.data.c_str(), tag.c_str(),
                                          entry.port);
    default:
      return post_.SendNetPopupAsync(entry.to.c_str(), entry.data.c_str(), tag.c_str());
  }
}

void NotifierEngine::SendOrKeep(FailQueueEntry entry) {
  // A new entry is tagged NONE, which RetryFailQueue reads as not yet retried.
  entry.queueTag = "NONE";
  // Once the library has found every job slot taken, the sends after it in the same pass
  // go straight to the fail queue: each refusal costs the engine's only thread seconds.
  if (!slotsBusy_) {
    const std::int32_t started = StartBackgroundSend(entry, entry.queueTag);
    if (started == kJobStarted) return;
    slotsBusy_ = true;
  }
  // Without a fail-queue folder, or when the write fails, the message is lost and logged as an
  // error with its recipient.
  auto folder = FailQueueFolder();
  auto written = folder ? WriteFailQueueFile(*folder, entry) : std::nullopt;
  if (written) {
    LogError(std::string(kStringNoSlotQueued) + written->string(), ReportType::Warning, false);
  } else {
    LogError(std::string(kStringNoSlotLost) + entry.to, ReportType::Error, false);
  }
}

void NotifierEngine::InsertEvent(std::string_view notificationName, std::string_view tableName) {
  // A notification without a connection string gets an empty one, which takes the ADO path.
  std::string connection = cache_.ConnectionString(notificationName).value_or(std::string());
  ArchiveResult result = EndsWithMdb(connection) ? InsertEventJet(connection, tableName, current_)
                                                 : InsertEventAdo(connection, tableName, current_);
  if (!result.ok) LogError(result.Report(), ReportType::Warning, false);
}

void NotifierEngine::SendSyslogNotification(std::string_view servers, std::int32_t port, std::int32_t priority,
                                            std::string_view alarmName) {
  // cut is set for any non-zero priority except on port 6260. Priority 3 gives true on port 514
  // and false on port 6260, and priority 0 gives false on any port.
  const bool cut = priority != 0 && port != 6260;
  const std::string text = BuildSyslogText(current_, textClock_(), priority, alarmName, cut, settings_.UseRFC3164);
  // These sends go straight to the library, not through SendOrKeep, so they never reach the fail
  // queue.
  auto send = [&](const std::string& host) {
    post_.SendSysLogMessage(host.c_str(), port, IsDottedIPAddress(host) ? 1 : 0, text.c_str());
  };
  // Pieces of a list are trimmed; a single server is used as given.
  if (servers.find(',') != std::string_view::npos) {
    for (const std::string& piece : SplitAt(servers, ',')) send(std::string(platform::TrimBlanks(piece)));
  } else {
    send(std::string(servers));
  }
}

void NotifierEngine::BroadcastToListeners(std::string_view alarmName, std::string_view additional) {
  BroadcastFields fields{current_.AlarmID, current_.NotificationName, current_.EventTime, current_.Source,
                         current_.TypeOfEvent, current_.Category, current_.EventID, current_.User,
                         current_.Computer, current_.Description};
  // An alarm whose fields match the last broadcast is not sent again, even with a different alarm
  // name or extra text, since neither is compared.
  if (fields == lastBroadcast_) return;
  if (broadcastOpen_) {
    broadcast_.SendMessage(
        ListenerNotificationText(current_, textClock_(), settings_.NotifySenderEmail, alarmName, additional));
  }
  // The fields are remembered even while the mailslot is closed.
  lastBroadcast_ = std::move(fields);
}

void NotifierEngine::RetryFailQueue() {
  // slotsBusy_ is cleared so the retry asks the library again, even after a busy pass.
  slotsBusy_ = false;
  auto folder = FailQueueFolder();
  if (!folder) return;
  std::vector<std::filesystem::path> done;
  for (const auto& path : ListFailQueueFiles(*folder)) {
    FailQueueEntry entry;
    // A file that cannot be read stays in the folder and is met again at the next retry.
    if (!ReadFailQueueFile(path, &entry)) continue;
    // A file goes only once its resend has a job slot; when none is free the remaining
    // files wait for the next retry instead of each costing the thread seconds.
    auto resend = [&](const std::string& tag) {
      if (StartBackgroundSend(entry, tag) == kJobStarted) return true;
      slotsBusy_ = true;
      return false;
    };
    // The first retry tags the resend with the current time, which starts its 24-hour and
    // 20-minute clocks. Finding no free slot stops the whole run.
    if (EqualsNoCase(entry.queueTag, "NONE")) {
      // Both chances go to the port the entry names: a mail server on another port than
      // 25 would otherwise never see its last chance.
      if (!resend(FormatStamp(LocalNow()))) break;
      done.push_back(path);
    } else if (EqualsNoCase(entry.queueTag, "TEST")) {
      done.push_back(path);
    } else if (auto stamp = ParseQueueTime(entry.queueTag); !stamp) {
      done.push_back(path);
    } else if (LocalNow() - *stamp > chr::hours{24}) {
      LogError(std::string(kStringGivenUp) + DescribeFailQueueEntry(entry) + " (queued file " + path.string() + ")",
               ReportType::Error, false);
      done.push_back(path);
    } else if (MinuteBoundaries(*stamp, LocalNow()) > 20) {
      // The last chance keeps the stamp: a send that fails again leaves the message in
      // the queue under it, and it is tried again at every retry until it goes.
      if (!resend(entry.queueTag)) break;
      done.push_back(path);
    }
  }
  // Files are removed after the listing is worked, including those handled before a break. A file
  // that cannot be removed stays and is handled again next time.
  for (const auto& path : done) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace vardel
