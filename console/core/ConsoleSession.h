// The listener console's main module: its settings, the two receiving channels, the
// message stores and the pause ring, the suppression and view filters, the six lists
// and the consolidated tree, and the operations the windows start.
#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/PrivateProfile.h"
#include "common/cvbMailslot.h"
#include "console/core/ConsoleMessage.h"
#include "console/core/ConsolidatedTree.h"
#include "console/core/MessageListModel.h"
#include "console/core/MessageStores.h"
#include "console/core/SuppressionFilters.h"
#include "console/core/SyslogReceiver.h"

namespace vardel {

inline constexpr const char* kConsoleTitle = "Vardel Listener Console";

enum class MessageKind { NetBios, Syslog };

/// The view filter's state.
struct ViewFilter {
  bool Active = false;
  bool OnSyslog = false;
  std::array<std::string, 4> Values;  ///< alarm name, log type, account, computer
};

/// The choices of the preferences window as vardelconsole.ini holds them.
struct ConsolePreferences {
  std::int32_t port = 0;          ///< SyslogUDPPort
  bool sound = false;             ///< SoundOn is 1
  std::int32_t messageViews = 7;  ///< the tabs shown, bits 1, 2 and 4 (ShownMessageViews)
  bool dayFirst = false;          ///< DateTime is not 0
  std::string separator;          ///< Seperator
  bool operator==(const ConsolePreferences&) const = default;
};

/// The tabs a MessageViews value shows: a value choosing none shows all three, as a
/// console showing nothing would look broken.
constexpr std::int32_t ShownMessageViews(std::int32_t views) { return (views & 7) == 0 ? 7 : views; }

/// The UDP port a typed text chooses (a whole number from 0 to 65535, blanks around it
/// allowed), or the refusal the preferences window shows.
struct PortChoice {
  std::int32_t port = 0;
  std::string refusal;  ///< empty when the text chooses a port
};
PortChoice ChooseSyslogPort(const std::string& text);

/// One row found for a deletion: its list pane and position, and its slot.
struct CollectedRow {
  int pane = 0;
  int position = 0;
  std::int32_t slot = 0;
};

class ConsoleSession : public QObject {
  Q_OBJECT
 public:
  /// programFolder holds vardelconsole.ini, Backup.dat, SavedFilters.dat and sound.wav.
  explicit ConsoleSession(std::filesystem::path programFolder, QObject* parent = nullptr);
  ~ConsoleSession() override;

  const std::filesystem::path& ProgramFolder() const { return folder_; }
  PrivateProfile& Ini() { return ini_; }

  // Start-up and close.
  /// The server end of "VardelEngine"; false when it cannot be made.
  bool OpenMailslot();
  /// DateTime, Seperator, the remembered sizes.
  void ReadSettings();
  /// Reads SyslogUDPPort and binds the socket to it; false when the bind fails.
  bool InitializeWinsock();
  std::int32_t ConfiguredPort() const { return configuredPort_; }
  std::uint16_t BoundPort() const { return receiver_.LocalPort(); }
  /// OpenSuppressionFile and LoadSuppressionFilters.
  bool OpenSuppressionFile();
  void LoadSuppressionFilters();
  SuppressionFile& Suppression() { return suppression_; }
  const std::vector<SuppressionFilter>& Filters() const { return filters_; }
  /// Reads Backup.dat and enters its messages; yield runs after every record.
  void LoadBackupFile(const std::function<void()>& yield);
  /// Replaces Backup.dat; refused (true, nothing written) before LoadBackupFile ran.
  bool SaveBackupFile(std::string& error);
  /// While syslog messages arrive or are deleted, Backup.dat is saved again after each
  /// batch, at most once in this span, so that a crash loses at most its last seconds.
  static constexpr std::chrono::milliseconds kBackupSaveInterval{3000};
  bool BackupLoaded() const { return backupLoaded_; }
  /// Closes the mailslot, the socket and the suppression file.
  void CloseChannels();
  /// Panel 3 of the status bar: paused, processing, or which channel cannot receive (a
  /// console whose mailslot or socket could not be made never claims to be processing).
  std::string StatusText() const;

  // Receiving.
  /// One tick of the mailslot poll; the number of texts read.
  int PollMailslot();
  /// A datagram arrived (also used by tests that feed texts directly).
  void OnDatagram(std::string text);
  void ProcessSyslogMessage(const std::string& text);
  void ReplayHeldDatagrams();
  bool ProcessingPaused() const { return processingPaused_; }
  const PauseRing& Ring() const { return ring_; }

  // Pause and resume by the user.
  bool UserPaused() const { return userPaused_; }
  /// Pauses when running, resumes when paused.
  void TogglePause();
  /// One tick of the resume timer; the 121st ends the pause.
  void ResumeTimerTick();

  // Stores and views.
  const NetBiosStore& NetBios() const { return netBios_; }
  const SyslogStore& Syslog() const { return syslog_; }
  MessageListModel& NetBiosList(int pane) { return *netBiosLists_.at(static_cast<std::size_t>(pane)); }
  MessageListModel& SyslogList(int pane) { return *syslogLists_.at(static_cast<std::size_t>(pane)); }
  ConsolidatedTree& Tree() { return tree_; }
  const std::string& StoredText(MessageKind kind, std::int32_t slot) const;

  // Settings in force.
  bool DayFirstDates = false;
  std::string DateSeparator;
  bool SoundEnabled = false;
  std::int32_t RememberedWidth = 0, RememberedHeight = 0;
  std::array<std::int32_t, 5> ColumnWidths{};
  /// SoundMode: flips the sound and writes SoundOn.
  void SoundMode();
  /// The preferences as the INI file holds them now.
  ConsolePreferences ReadPreferences();
  /// Writes SyslogUDPPort; InitializeWinsock binds to it.
  bool WritePort(std::int32_t port);
  /// Writes the separator, the sound, the tabs and the date order, and puts the
  /// separator, the sound and the date order in force (the port is WritePort's). False
  /// when a value could not be written.
  bool WritePreferences(const ConsolePreferences& chosen);
  /// Writes the remembered window size and column widths (CPWidth, CPHeight, ColWidth1-5).
  bool WriteSizes();
  /// Forgets the window size and column widths, here and in the INI file (all 0), so the
  /// window opens maximized with its columns in their shares.
  bool ResetSizes();
  /// The separator of list dates, "/" once the setting is found empty.
  const std::string& ListSeparator();

  // View filter.
  const ViewFilter& Filter() const { return viewFilter_; }
  bool MatchesViewFilter(const CurrentMessage& message) const;
  /// Keeps the rows of the given side whose columns equal the checked values exactly,
  /// rebuilds the tree from them on the syslog side, and makes the filter active.
  void ApplyViewFilter(bool onSyslog, const std::array<bool, 4>& checked, const std::array<std::string, 4>& values);
  /// Rebuilds from the store the filtered side's lists (and tree) and those of the other
  /// side when the filter held back one of its new messages; the filter ends.
  void RemoveViewFilter();

  // Deleting and clearing.
  /// Deletes the rows of one NetBIOS list that carry these slots, wherever they stand now:
  /// rows may have moved since the slots were collected.
  void DeleteNetBiosSlots(int pane, const std::vector<std::int32_t>& slotNumbers);
  /// As DeleteNetBiosSlots for one syslog list, with the rows' tree leaves.
  void DeleteSyslogSlots(int pane, const std::vector<std::int32_t>& slotNumbers);
  /// The syslog rows that belong to a node of the tree, list by list.
  std::vector<CollectedRow> CollectBranchRows(QStandardItem* node);
  /// Deletes collected rows by their slots; the positions are only those at collection.
  void DeleteCollectedSyslogRows(const std::vector<CollectedRow>& rows);
  void ClearNetBiosMessages();
  void ClearSyslogMessages();

  // Export.
  static const char* ExportHeader();
  std::string ExportLine(const CurrentMessage& message) const;
  /// Writes every stored message of one kind; false with error when writing fails.
  bool ExportStore(MessageKind kind, const std::filesystem::path& path, std::string& error);
  /// Writes the message nodes of a branch.
  bool ExportBranch(QStandardItem* node, const std::filesystem::path& path, std::string& error);

  /// What the console skipped as malformed, one line each (also sent to the log).
  const std::vector<std::string>& Problems() const { return problems_; }

 signals:
  void AlertSound();
  /// New messages while the main window may be hidden.
  void FlashRequested();
  void NetBiosCountChanged(int count);
  void SyslogCountChanged(int count);
  void ListStatusChanged();
  void PauseChanged(bool paused);
  /// A NetBIOS or syslog row was added (the window scrolls to it).
  void RowAdded(MessageKind kind, int pane, int position);

 private:
  void OnDatagramsArrived();
  void Report(std::string problem);
  /// The syslog store changed: Backup.dat is saved at the next turn of the event loop,
  /// or once kBackupSaveInterval has passed since the last save.
  void BackupChanged();
  void SaveChangedBackup();
  int AddNetBiosRow(std::int32_t slot, const CurrentMessage& message);
  int AddSyslogRow(std::int32_t slot, const CurrentMessage& message);
  std::string ParseSyslogMessage(std::int32_t slot, CurrentMessage& message, bool addToListView);
  void ReAddStoredMessage(const std::string& text);
  void RemoveSyslogRowsAndLeaves(const std::vector<CollectedRow>& rows);
  void RebuildNetBiosLists();
  void RebuildSyslogListsAndTree();

  std::filesystem::path folder_;
  PrivateProfile ini_;
  cvbMailslot mailslot_{cvbMailslot::Build::Console};
  bool mailslotOpen_ = false;
  SyslogReceiver receiver_;
  std::int32_t configuredPort_ = 0;
  NetBiosStore netBios_;
  SyslogStore syslog_;
  PauseRing ring_;
  bool processingPaused_ = false;
  bool userPaused_ = false;
  int pauseTicks_ = 0;
  bool backupLoaded_ = false;
  bool backupStale_ = false;
  bool backupFailing_ = false;
  QTimer backupTimer_;
  std::chrono::steady_clock::time_point lastBackupSave_{};
  SuppressionFile suppression_;
  std::vector<SuppressionFilter> filters_;
  ViewFilter viewFilter_;
  /// The filter kept a new message of this kind out of its list.
  bool filterHidNetBios_ = false;
  bool filterHidSyslog_ = false;
  std::array<std::unique_ptr<MessageListModel>, 3> netBiosLists_;
  std::array<std::unique_ptr<MessageListModel>, 3> syslogLists_;
  ConsolidatedTree tree_;
  std::vector<std::string> problems_;
};

}  // namespace vardel
