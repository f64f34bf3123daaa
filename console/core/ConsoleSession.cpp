// The listener console's main module.
#include "console/core/ConsoleSession.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "common/ChannelNames.h"
#include "console/core/BackupFile.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {
const std::string kNoText;
constexpr const char* kGeneral = "General";
}  // namespace

// The settings file sits in the program folder, and each of the six list models is created here,
// so NetBiosList and SyslogList always find an object. The backup timer is single-shot: each save
// is started afresh by BackupChanged.
ConsoleSession::ConsoleSession(std::filesystem::path programFolder, QObject* parent)
    : QObject(parent), folder_(std::move(programFolder)) {
  ini_.INIFileName = (folder_ / "vardelconsole.ini").string();
  for (auto& list : netBiosLists_) list = std::make_unique<MessageListModel>();
  for (auto& list : syslogLists_) list = std::make_unique<MessageListModel>();
  connect(&receiver_, &SyslogReceiver::DatagramsArrived, this, &ConsoleSession::OnDatagramsArrived);
  backupTimer_.setSingleShot(true);
  connect(&backupTimer_, &QTimer::timeout, this, &ConsoleSession::SaveChangedBackup);
}

// Closing the channels here stops the timer, the mailslot, the UDP receiver and the filter file
// even when the owner never called CloseChannels.
ConsoleSession::~ConsoleSession() { CloseChannels(); }

// Each problem goes to the Qt warning log and is also kept in problems_, in the order it was
// reported.
void ConsoleSession::Report(std::string problem) {
  qWarning("VardelConsole: %s", problem.c_str());
  problems_.push_back(std::move(problem));
}

bool ConsoleSession::OpenMailslot() {
  // The result is kept because StatusText reads mailslotOpen_ to tell which kinds of message are
  // being received.
  mailslotOpen_ = mailslot_.InitializeMailslot(kConsoleMailslot, true);
  return mailslotOpen_;
}

void ConsoleSession::ReadSettings() {
  // Each setting is read into a value reset to 0 first, so a key missing from the file counts as
  // 0, not as whatever the previous key held.
  std::int32_t value = 0;
  ini_.GetIntValue(kGeneral, "DateTime", value);
  // Only the value 1 selects day-first dates; any other number, or no key, gives month-first.
  DayFirstDates = value == 1;
  ini_.GetStringValue(kGeneral, "Seperator", DateSeparator);
  value = 0;
  ini_.GetIntValue(kGeneral, "CPHeight", value);
  RememberedHeight = value;
  value = 0;
  ini_.GetIntValue(kGeneral, "CPWidth", value);
  RememberedWidth = value;
  // Five column widths are read from keys ColWidth1 to ColWidth5; index c holds the key numbered c
  // + 1.
  for (std::size_t c = 0; c < 5; ++c) {
    value = 0;
    ini_.GetIntValue(kGeneral, "ColWidth" + std::to_string(c + 1), value);
    ColumnWidths[c] = value;
  }
  value = 0;
  ini_.GetIntValue(kGeneral, "SoundOn", value);
  SoundEnabled = value == 1;
}

void ConsoleSession::SoundMode() {
  SoundEnabled = !SoundEnabled;
  // The new state is written at once, so a toggle is kept even if the console ends without saving
  // its preferences.
  ini_.WriteString(kGeneral, "SoundOn", SoundEnabled ? "1" : "0");
}

PortChoice ChooseSyslogPort(const std::string& text) {
  bool whole = false;
  // The text is trimmed before conversion: " 514 " gives 514, while "abc" fails and is reported
  // with port 0, and "70000" converts but fails the range check, keeping 70000 with its message.
  const int port = QString::fromStdString(text).trimmed().toInt(&whole);
  if (!whole) return {0, "You must set the UDP Port to a numeric value."};
  if (port < 0 || port > 65535) return {port, "The UDP Port must be a whole number from 0 to 65535."};
  // An empty message marks a usable port.
  return {port, {}};
}

ConsolePreferences ConsoleSession::ReadPreferences() {
  std::int32_t port = 0, sound = 0, views = 0, order = 0;
  ConsolePreferences p;
  ini_.GetIntValue(kGeneral, "SyslogUDPPort", port);
  ini_.GetIntValue(kGeneral, "SoundOn", sound);
  ini_.GetIntValue(kGeneral, "MessageViews", views);
  ini_.GetIntValue(kGeneral, "DateTime", order);
  ini_.GetStringValue(kGeneral, "Seperator", p.separator);
  p.port = port;
  p.sound = sound == 1;
  p.messageViews = ShownMessageViews(views);
  // Here any nonzero DateTime value means day-first, where ReadSettings accepts only 1.
  p.dayFirst = order != 0;
  return p;
}

bool ConsoleSession::WritePort(std::int32_t port) { return ini_.WriteString(kGeneral, "SyslogUDPPort", std::to_string(port)); }

bool ConsoleSession::WritePreferences(const ConsolePreferences& chosen) {
  // Every write is placed before the && so it runs even after an earlier one failed; the result is
  // false if any of the four failed. The in-memory settings change whatever the file writes
  // return.
  bool written = ini_.WriteString(kGeneral, "Seperator", chosen.separator);
  DateSeparator = chosen.separator;
  SoundEnabled = chosen.sound;
  written = ini_.WriteString(kGeneral, "SoundOn", SoundEnabled ? "1" : "0") && written;
  written = ini_.WriteString(kGeneral, "MessageViews", std::to_string(chosen.messageViews)) && written;
  written = ini_.WriteString(kGeneral, "DateTime", chosen.dayFirst ? "1" : "0") && written;
  DayFirstDates = chosen.dayFirst;
  return written;
}

bool ConsoleSession::WriteSizes() {
  // Width, height and every column width are written with the same pattern, so one failed key does
  // not stop the others.
  bool written = ini_.WriteString(kGeneral, "CPWidth", std::to_string(RememberedWidth));
  written = ini_.WriteString(kGeneral, "CPHeight", std::to_string(RememberedHeight)) && written;
  for (std::size_t c = 0; c < ColumnWidths.size(); ++c)
    written = ini_.WriteString(kGeneral, "ColWidth" + std::to_string(c + 1), std::to_string(ColumnWidths[c])) && written;
  return written;
}

bool ConsoleSession::ResetSizes() {
  // Zero sizes are written to the file as well, not only cleared in memory.
  RememberedWidth = RememberedHeight = 0;
  ColumnWidths.fill(0);
  return WriteSizes();
}

const std::string& ConsoleSession::ListSeparator() {
  // A blank separator is replaced by "/" and stored, so later calls return "/" without checking
  // again.
  if (IsBlank(DateSeparator)) DateSeparator = "/";
  return DateSeparator;
}

bool ConsoleSession::InitializeWinsock() {
  std::int32_t port = 0;
  ini_.GetIntValue(kGeneral, "SyslogUDPPort", port);
  // The port is remembered even when it turns out to be out of range or fails to bind.
  configuredPort_ = port;
  // Any earlier binding is closed first, so on failure the receiver stays unbound and StatusText
  // reports no syslog reception.
  receiver_.Close();
  if (port < 0 || port > 65535) {
    Report("SyslogUDPPort " + std::to_string(port) + " is not a UDP port.");
    return false;
  }
  std::string error;
  if (!receiver_.Bind(static_cast<std::uint16_t>(port), error)) {
    Report("Binding UDP port " + std::to_string(port) + " failed: " + error);
    return false;
  }
  return true;
}

bool ConsoleSession::OpenSuppressionFile() {
  if (!suppression_.Open(folder_ / "SavedFilters.dat")) {
    // errno is read straight after the failed Open so the reason reported belongs to that call.
    Report("SavedFilters.dat cannot be opened: " + std::string(std::strerror(errno)));
    return false;
  }
  // A damaged tail is reported but the file stays open and usable.
  if (suppression_.HasDamagedTail()) Report("SavedFilters.dat ends in a slot too short to hold a filter; it is ignored.");
  return true;
}

void ConsoleSession::LoadSuppressionFilters() { filters_ = suppression_.LoadSuppressionFilters(); }

void ConsoleSession::CloseChannels() {
  // The backup timer is stopped before the channels close, so a pending save cannot fire once this
  // call has closed the filter file and receivers.
  backupTimer_.stop();
  mailslot_.Terminate();
  mailslotOpen_ = false;
  receiver_.Close();
  suppression_.Close();
}

std::string ConsoleSession::StatusText() const {
  // A user pause is shown first, whatever state the mailslot and UDP receiver are in.
  if (userPaused_) return "Status: Message Processing Paused";
  const bool syslog = receiver_.IsBound();
  if (mailslotOpen_ && syslog) return "Status: Processing Messages";
  if (mailslotOpen_) return "Status: Not Receiving Syslog Messages";
  if (syslog) return "Status: Not Receiving NetBIOS Messages";
  return "Status: Not Receiving Messages";
}

const std::string& ConsoleSession::StoredText(MessageKind kind, std::int32_t slot) const {
  return kind == MessageKind::NetBios ? netBios_.Text(slot) : syslog_.Text(slot);
}

int ConsoleSession::AddNetBiosRow(std::int32_t slot, const CurrentMessage& m) {
  // The pane comes from the type of event: 2 for information and success audits, 1 for warnings, 0
  // for the rest. The list's insert position is passed to RowAdded.
  const int pane = EventTypeKey(m.TypeOfEvent);
  const int position = NetBiosList(pane).AddRow(MessageListModel::MakeRow(slot, m, DayFirstDates, ListSeparator()));
  emit RowAdded(MessageKind::NetBios, pane, position);
  return position;
}

int ConsoleSession::AddSyslogRow(std::int32_t slot, const CurrentMessage& m) {
  const int pane = EventTypeKey(m.TypeOfEvent);
  const int position = SyslogList(pane).AddRow(MessageListModel::MakeRow(slot, m, DayFirstDates, ListSeparator()));
  emit RowAdded(MessageKind::Syslog, pane, position);
  return position;
}

std::string ConsoleSession::ParseSyslogMessage(std::int32_t slot, CurrentMessage& m, bool addToListView) {
  // A message with no type of event gets "QUESTIONMARK", which becomes the key "questionmark". A
  // type such as "Success Audit" becomes the key "successaudit" and then the display name "Success
  // Audit", so every stored text carries the display form.
  if (IsBlank(m.TypeOfEvent)) m.TypeOfEvent = "QUESTIONMARK";
  const std::string key = ToLowerText(RemoveBlanks(m.TypeOfEvent));
  m.TypeOfEvent = EventTypeDisplayName(key);
  if (addToListView) AddSyslogRow(slot, m);
  // The stored text is built from the normalized message, so it is returned even when no row is
  // added.
  return BuildStoredSyslogText(m);
}

int ConsoleSession::PollMailslot() {
  // While processing is paused the mailslot is not read at all, so its messages wait in the
  // mailslot rather than in the ring.
  if (processingPaused_) return 0;
  if (mailslot_.CheckForMessages() == 0) return 0;
  std::vector<std::string> texts;
  // Problems from this read are reported even when no message is usable.
  const int k = mailslot_.ReadMessages(texts);
  for (const std::string& problem : mailslot_.LastReadProblems()) Report("Mailslot message dropped: " + problem);
  if (k > 0) {
    emit AlertSound();
    emit FlashRequested();
  }
  // Entries 1 through k of texts are handled, never past the end of texts; entry 0 is not read.
  for (int i = 1; i <= k && i < static_cast<int>(texts.size()); ++i) {
    std::string& text = texts[static_cast<std::size_t>(i)];
    const CurrentMessage m = ParseNetBiosMessage(text);
    // A suppressed message takes no slot and is dropped entirely; one hidden by the view filter is
    // still stored, and filterHidNetBios_ records that RemoveViewFilter must rebuild.
    if (IsMessageSuppressed(filters_, m)) continue;
    const auto slot = netBios_.Add(std::move(text));
    if (!slot) {
      Report("A broadcast was dropped: all 32767 NetBIOS message slotNumbers are in use.");
      continue;
    }
    if (MatchesViewFilter(m))
      AddNetBiosRow(*slot, m);
    else
      filterHidNetBios_ = true;
  }
  emit NetBiosCountChanged(netBios_.Count());
  emit ListStatusChanged();
  return k;
}

void ConsoleSession::OnDatagramsArrived() {
  std::string text;
  while (receiver_.TakeDatagram(text)) OnDatagram(std::move(text));
  if (const std::uint64_t dropped = receiver_.TakeDroppedCount())
    Report(std::to_string(dropped) + " syslog datagrams were dropped: they came faster than the console could take them.");
}

void ConsoleSession::OnDatagram(std::string text) {
  // processingPaused_ is set for the duration of processing, so a datagram that arrives while a
  // user pause, a backup load, a deletion or an earlier datagram holds processing goes into the
  // ring instead.
  if (processingPaused_) {
    ring_.Hold(std::move(text));
    return;
  }
  processingPaused_ = true;
  emit FlashRequested();
  // Held datagrams are processed before this one, keeping their arrival order.
  for (const std::string& held : ring_.TakeAll()) ProcessSyslogMessage(held);
  ProcessSyslogMessage(text);
  emit SyslogCountChanged(syslog_.Count());
  processingPaused_ = false;
  emit ListStatusChanged();
  // A save is only scheduled; BackupChanged limits how often Backup.dat is written.
  if (backupStale_) BackupChanged();
}

void ConsoleSession::ProcessSyslogMessage(const std::string& text) {
  if (!IsConsoleSyslogMessage(text)) return;
  CurrentMessage m = ParseSyslogDatagram(text, NowLocal());
  if (IsMessageSuppressed(filters_, m)) return;
  // A slot is taken only after suppression has been checked; a message hidden by the view filter
  // still takes one and is stored, but gets no row and no tree leaf.
  const std::int32_t slot = syslog_.TakeSlot();
  const bool shown = MatchesViewFilter(m);
  if (!shown) filterHidSyslog_ = true;
  syslog_.Store(slot, ParseSyslogMessage(slot, m, shown));
  if (shown) tree_.AddMessage(slot, m, DayFirstDates);
  backupStale_ = true;
  emit AlertSound();
}

void ConsoleSession::ReplayHeldDatagrams() {
  // The flash is requested only when something was held, though the counts and status are emitted
  // in every case.
  if (ring_.PausedCount() != 0) emit FlashRequested();
  for (const std::string& held : ring_.TakeAll()) ProcessSyslogMessage(held);
  emit SyslogCountChanged(syslog_.Count());
  emit ListStatusChanged();
  if (backupStale_) BackupChanged();
}

void ConsoleSession::TogglePause() {
  // Each toggle restarts the automatic-resume count, so a new pause always lasts the full count of
  // ticks.
  pauseTicks_ = 0;
  if (!userPaused_) {
    userPaused_ = true;
    processingPaused_ = true;
    emit PauseChanged(true);
  } else {
    userPaused_ = false;
    processingPaused_ = false;
    emit PauseChanged(false);
    // On resume the datagrams held during the pause are shown at once rather than waiting for the
    // next arrival.
    ReplayHeldDatagrams();
  }
}

void ConsoleSession::ResumeTimerTick() {
  if (!userPaused_) return;
  // Counting from 0 after a pause, ticks 1 to 120 only raise the count to 120, and tick 121 ends
  // the pause.
  if (pauseTicks_ != 120) {
    ++pauseTicks_;
    return;
  }
  TogglePause();
}

void ConsoleSession::ReAddStoredMessage(const std::string& text) {
  // Blank texts are skipped and take no slot.
  if (IsBlank(text)) return;
  const std::int32_t slot = syslog_.TakeSlot();
  CurrentMessage m = ParseStoredSyslogMessage(text);
  // The built text is not kept: the call normalizes the type of event for the tree leaf and adds
  // the row, while the original stored text goes back into the slot unchanged.
  ParseSyslogMessage(slot, m, true);
  tree_.AddMessage(slot, m, DayFirstDates);
  syslog_.Store(slot, text);
}

void ConsoleSession::LoadBackupFile(const std::function<void()>& yield) {
  std::string bytes, error;
  if (!ReadBackupFile(folder_ / "Backup.dat", bytes, error)) {
    // Backup.dat stays as it is: a save at the end of this run would replace messages
    // that were never read.
    Report("Backup.dat cannot be read; it is left untouched this run. " + error);
    return;
  }
  const bool wasPaused = processingPaused_;
  // With processing paused, datagrams that arrive during a yield are held in the ring rather than
  // mixed into the load; the previous pause state is restored afterwards.
  processingPaused_ = true;
  const BackupRecords records = DecodeBackupRecords(bytes);
  for (const std::string& problem : records.problems) Report("Backup.dat: " + problem);
  for (const std::string& text : records.texts) {
    ReAddStoredMessage(text);
    if (yield) yield();
  }
  processingPaused_ = wasPaused;
  // Only once loaded may SaveBackupFile write Backup.dat.
  backupLoaded_ = true;
  emit SyslogCountChanged(syslog_.Count());
  emit ListStatusChanged();
  for (auto& list : syslogLists_)
    if (list->Count() > 0) list->sort(MessageListModel::RecordNum, Qt::AscendingOrder);
  // Datagrams that came in while the file was read are shown now, not only when the
  // next one arrives (which may be much later).
  if (!processingPaused_ && ring_.PausedCount() != 0) ReplayHeldDatagrams();
}

bool ConsoleSession::SaveBackupFile(std::string& error) {
  // Before the file has been loaded, saving reports success without writing, so a file never read
  // is not replaced.
  if (!backupLoaded_) return true;
  lastBackupSave_ = std::chrono::steady_clock::now();
  // A failed save leaves the backup marked stale, so the next change tries again.
  backupStale_ = !vardel::SaveBackupFile(folder_ / "Backup.dat", syslog_, error);
  return !backupStale_;
}

void ConsoleSession::BackupChanged() {
  backupStale_ = true;
  // A save already scheduled picks up this change too, so only one timer runs at a time.
  if (!backupLoaded_ || backupTimer_.isActive()) return;
  const auto since = std::chrono::steady_clock::now() - lastBackupSave_;
  // The wait is whatever is left of kBackupSaveInterval since the last save, or zero once that
  // much time has passed, so saves come at most once per interval.
  const auto wait = since >= kBackupSaveInterval
                        ? std::chrono::milliseconds(0)
                        : std::chrono::duration_cast<std::chrono::milliseconds>(kBackupSaveInterval - since);
  backupTimer_.start(wait);
}

void ConsoleSession::SaveChangedBackup() {
  // A timer that fires after a save has already caught up does nothing.
  if (!backupStale_) return;
  std::string error;
  if (SaveBackupFile(error)) {
    backupFailing_ = false;
    return;
  }
  // Reported once while the saves keep failing; the next change tries again, and the
  // close sequence shows its own failure.
  if (!std::exchange(backupFailing_, true)) Report("Backup.dat could not be saved: " + error);
}

bool ConsoleSession::MatchesViewFilter(const CurrentMessage& m) const {
  if (!viewFilter_.Active) return true;
  // The four filter values line up with alarm name, log type, account and computer. An empty value
  // accepts any field, and a set one must match it without regard to case.
  const std::string* fields[] = {&m.AlarmName, &m.LogType, &m.Account, &m.Computer};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& wanted = viewFilter_.Values[i];
    if (!wanted.empty() && ToUpperText(wanted) != ToUpperText(*fields[i])) return false;
  }
  return true;
}

void ConsoleSession::ApplyViewFilter(bool onSyslog, const std::array<bool, 4>& checked,
                                     const std::array<std::string, 4>& values) {
  std::vector<std::int32_t> kept;
  for (int pane = 0; pane < 3; ++pane) {
    MessageListModel& list = onSyslog ? SyslogList(pane) : NetBiosList(pane);
    // Rows are walked from the end, so removing one leaves the positions still to be visited
    // unchanged.
    for (int position = list.Count() - 1; position >= 0; --position) {
      const auto& row = list.RowAt(position);
      bool keep = true;
      for (std::size_t i = 0; i < 4; ++i)
        if (checked[i] && row.texts[i + 1] != QString::fromStdString(values[i])) keep = false;
      if (!keep) list.RemoveRowAt(position);
    }
    // The slots of rows left in every pane are collected so the tree can be rebuilt from them.
    for (int position = 0; position < list.Count(); ++position) kept.push_back(list.RowAt(position).slot);
  }
  if (onSyslog) {
    tree_.ClearTree();
    // The tree is rebuilt only when filtering syslog messages, from the stored texts of the rows
    // that stayed.
    for (std::int32_t slot : kept) tree_.AddMessage(slot, ParseStoredSyslogMessage(syslog_.Text(slot)), DayFirstDates);
  }
  // Unchecked fields are stored empty, so MatchesViewFilter treats them as matching anything for
  // new messages.
  for (std::size_t i = 0; i < 4; ++i) viewFilter_.Values[i] = checked[i] ? values[i] : std::string();
  viewFilter_.OnSyslog = onSyslog;
  viewFilter_.Active = true;
  emit ListStatusChanged();
}

void ConsoleSession::RebuildSyslogListsAndTree() {
  for (auto& list : syslogLists_) list->Clear();
  tree_.ClearTree();
  // Every slot up to the highest is visited; an empty text means a free slot and is skipped.
  for (std::int32_t slot = 0; slot <= syslog_.HighestSlot(); ++slot) {
    if (syslog_.Text(slot).empty()) continue;
    const CurrentMessage m = ParseStoredSyslogMessage(syslog_.Text(slot));
    AddSyslogRow(slot, m);
    tree_.AddMessage(slot, m, DayFirstDates);
  }
}

void ConsoleSession::RebuildNetBiosLists() {
  for (auto& list : netBiosLists_) list->Clear();
  for (std::int32_t slot = 0; slot <= netBios_.HighestSlot(); ++slot) {
    if (netBios_.Text(slot).empty()) continue;
    AddNetBiosRow(slot, ParseNetBiosMessage(netBios_.Text(slot)));
  }
}

void ConsoleSession::RemoveViewFilter() {
  // The filter judges new messages of both kinds, so a side it held messages back from
  // is rebuilt too, or those messages would stay unlisted for good.
  if (viewFilter_.OnSyslog || filterHidSyslog_) RebuildSyslogListsAndTree();
  // The NetBIOS side is rebuilt when the filter was applied there or held NetBIOS messages back.
  if (!viewFilter_.OnSyslog || filterHidNetBios_) RebuildNetBiosLists();
  filterHidNetBios_ = filterHidSyslog_ = false;
  viewFilter_.Active = false;
  emit ListStatusChanged();
}

void ConsoleSession::DeleteNetBiosSlots(int pane, const std::vector<std::int32_t>& slotNumbers) {
  // Only the panes 0 to 2 exist; any other pane number does nothing.
  if (pane < 0 || pane > 2) return;
  MessageListModel& list = NetBiosList(pane);
  for (std::int32_t slot : slotNumbers) {
    const int position = list.FindSlot(slot);
    // A slot not listed in this pane is neither removed nor freed.
    if (position < 0) continue;
    list.RemoveRowAt(position);
    netBios_.Free(slot);
  }
  emit NetBiosCountChanged(netBios_.Count());
  emit ListStatusChanged();
}

void ConsoleSession::RemoveSyslogRowsAndLeaves(const std::vector<CollectedRow>& rows) {
  // The session does not yield while it removes, so no datagram can slip in between;
  // the flag keeps the rule that deletions hold reception like a pause does.
  processingPaused_ = true;
  std::vector<bool> removed(rows.size(), false);
  // Each position is looked up again by slot, and only rows actually found lose their leaf and
  // their row.
  for (std::size_t i = rows.size(); i-- > 0;) {
    // Rows that arrived while the question was open may have moved this one.
    const int position = SyslogList(rows[i].pane).FindSlot(rows[i].slot);
    if (position < 0) continue;
    tree_.RemoveLeafForSlot(rows[i].slot);
    SyslogList(rows[i].pane).RemoveRowAt(position);
    removed[i] = true;
  }
  // Slots are freed only after every row and leaf has gone, and only those marked removed.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (removed[i]) syslog_.Free(rows[i].slot);
  // A pause the user asked for outlives the deletion.
  processingPaused_ = userPaused_;
  emit SyslogCountChanged(syslog_.Count());
  emit ListStatusChanged();
  BackupChanged();
}

void ConsoleSession::DeleteSyslogSlots(int pane, const std::vector<std::int32_t>& slotNumbers) {
  if (pane < 0 || pane > 2) return;
  std::vector<CollectedRow> rows;
  // The position found here is looked up again at removal, so a row moved in between is still
  // removed.
  for (std::int32_t slot : slotNumbers) rows.push_back({pane, SyslogList(pane).FindSlot(slot), slot});
  RemoveSyslogRowsAndLeaves(rows);
}

std::vector<CollectedRow> ConsoleSession::CollectBranchRows(QStandardItem* node) {
  std::vector<CollectedRow> rows;
  if (!node) return rows;
  // The node key's prefix tells its level: a single message, a computer below a type below an
  // alarm, a type below an alarm, or an alarm. Names compare without regard to case, image keys
  // exactly.
  const QString key = ConsolidatedTree::NodeKey(node);
  auto same = [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; };
  for (int pane = 0; pane < 3; ++pane) {
    MessageListModel& list = SyslogList(pane);
    for (int position = 0; position < list.Count(); ++position) {
      const auto& row = list.RowAt(position);
      bool belongs = false;
      if (key.startsWith("FIELDS_")) {
        belongs = row.slot == ConsolidatedTree::NodeTag(node);
      } else if (key.startsWith("COMPUTER_")) {
        QStandardItem* type = node->parent();
        QStandardItem* alarm = type ? type->parent() : nullptr;
        belongs = type && alarm && same(row.texts[MessageListModel::Computer], ConsolidatedTree::NodeName(node)) &&
                  row.imageKey == ConsolidatedTree::NodeName(type) &&
                  same(row.texts[MessageListModel::Alarm], ConsolidatedTree::NodeName(alarm));
      } else if (key.startsWith("EVENT_")) {
        QStandardItem* alarm = node->parent();
        belongs = alarm && row.imageKey == ConsolidatedTree::NodeName(node) &&
                  same(row.texts[MessageListModel::Alarm], ConsolidatedTree::NodeName(alarm));
      } else if (key.startsWith("ALARM_")) {
        belongs = same(row.texts[MessageListModel::Alarm], ConsolidatedTree::NodeName(node));
      }
      if (belongs) {
        rows.push_back({pane, position, row.slot});
        // A message leaf matches one slot, so the rest of that pane is skipped; the other panes
        // are still searched.
        if (key.startsWith("FIELDS_")) break;
      }
    }
  }
  return rows;
}

void ConsoleSession::DeleteCollectedSyslogRows(const std::vector<CollectedRow>& rows) { RemoveSyslogRowsAndLeaves(rows); }

void ConsoleSession::ClearNetBiosMessages() {
  netBios_.Clear();
  for (auto& list : netBiosLists_) list->Clear();
  emit NetBiosCountChanged(0);
  emit ListStatusChanged();
}

void ConsoleSession::ClearSyslogMessages() {
  processingPaused_ = true;
  // The syslog store is reset with no messages left, and the tree and lists are emptied while
  // processing is held.
  syslog_.Reset(100);
  for (auto& list : syslogLists_) list->Clear();
  tree_.ClearTree();
  // A user pause outlives the clearing, as it does for deletions.
  processingPaused_ = userPaused_;
  emit SyslogCountChanged(0);
  emit ListStatusChanged();
  BackupChanged();
}

const char* ConsoleSession::ExportHeader() {
  return "DateTime,AlarmName,LogType,Source,TypeOfEvent,Category,EventID,AccountName,Computer,Description";
}

std::string ConsoleSession::ExportLine(const CurrentMessage& m) const {
  std::string description;
  for (std::size_t i = 0; i < m.Description.size(); ++i) {
    // Each CR LF pair in the description becomes one space, while a lone CR or LF is kept:
    // "a\r\nb" exports as "a b".
    if (m.Description[i] == '\r' && i + 1 < m.Description.size() && m.Description[i + 1] == '\n') {
      description.push_back(' ');
      ++i;
    } else {
      description.push_back(m.Description[i]);
    }
  }
  // Dates are written with the regional separator, whatever separator the console shows.
  return FormatDayMonthDate(m.DateLogged, DayFirstDates, std::string(1, kRegionalDateSeparator)) + "," + m.AlarmName +
         "," + m.LogType + "," + m.Source + "," + m.TypeOfEvent + "," + m.Category + "," + std::to_string(m.EventID) +
         "," + m.Account + "," + m.Computer + ",\"" + std::string(platform::TrimBlanks(description)) + "\"";
}

namespace {
bool WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Every line, the last included, ends in CR LF; the file is truncated first.
  for (const std::string& line : lines) out << line << "\r\n";
  out.close();
  // The stream state is checked after close, so a failure while flushing is reported too, with
  // errno and its text.
  if (!out) {
    error = std::to_string(errno) + ":\t" + std::strerror(errno);
    return false;
  }
  return true;
}
}  // namespace

bool ConsoleSession::ExportStore(MessageKind kind, const std::filesystem::path& path, std::string& error) {
  // The header comes first, then one line per stored message in slot order, blank slots skipped.
  std::vector<std::string> lines{ExportHeader()};
  const std::int32_t highest = kind == MessageKind::NetBios ? netBios_.HighestSlot() : syslog_.HighestSlot();
  for (std::int32_t slot = 0; slot <= highest; ++slot) {
    const std::string& text = StoredText(kind, slot);
    if (IsBlank(text)) continue;
    // Each kind is read with its own parser: NetBIOS texts as broadcasts, syslog texts in their
    // stored form.
    lines.push_back(ExportLine(kind == MessageKind::NetBios ? ParseNetBiosMessage(text) : ParseStoredSyslogMessage(text)));
  }
  return WriteLines(path, lines, error);
}

bool ConsoleSession::ExportBranch(QStandardItem* node, const std::filesystem::path& path, std::string& error) {
  std::vector<std::string> lines{ExportHeader()};
  // Only the message leaves below the node are exported, each read from the slot its tag names;
  // blank texts are skipped.
  for (QStandardItem* leaf : tree_.MessageNodesBelow(node)) {
    const std::string& text = syslog_.Text(ConsolidatedTree::NodeTag(leaf));
    if (!IsBlank(text)) lines.push_back(ExportLine(ParseStoredSyslogMessage(text)));
  }
  return WriteLines(path, lines, error);
}

}  // namespace vardel
