// The listener console's main window: the three tabs of lists and the consolidated
// tree, toolbar, menus and status bar over the console's main module.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <memory>

#include "console/core/ConsoleSession.h"

class QAudioSink;
class QBuffer;
class QGroupBox;

namespace vardel {

class frmTrayIcon;

class frmServer : public QMainWindow {
  Q_OBJECT
 public:
  explicit frmServer(ConsoleSession& session, QWidget* parent = nullptr);
  ~frmServer() override;

  ConsoleSession& Session() { return session_; }
  void SetTrayIcon(frmTrayIcon* tray) { tray_ = tray; }
  frmTrayIcon* TrayIcon() const { return tray_; }

  // Window state shared with the other windows.
  int LastClickedPane = 0;
  QPersistentModelIndex NodeUnderMouse;
  bool ConsoleStarting = true;
  int LastWindowState = 0;

  /// The window's load: sound setting, winsock, list status.
  void Form_Load();
  void ApplyMessageViews();
  /// Binds the UDP socket; on failure asks Retry (preferences) or Cancel (close).
  void InitializeWinsock();
  /// Status panel 3 as the session tells it: paused, processing, or not receiving.
  void ShowReceivingStatus();
  void UpdateListViewStatus();
  void PlayAlertSound();
  /// Stops the alert sound and closes its player.
  void CloseAlertSound();
  void SoundMode();
  /// Closes the window by program: no closing question.
  void ExitByProgram();
  /// How a close was asked for: from the title bar or system menu, or by program.
  enum class UnloadMode { FormControlMenu, FormCode };
  /// Asks the closing question for a close from the title bar and writes the remembered
  /// sizes in every case; false when the user keeps the window.
  bool Form_QueryUnload(UnloadMode mode);
  /// Loads Backup.dat behind the wait box.
  void LoadBackupFile();

  // Commands.
  void ViewMessageDetails();
  void DeleteMessages();
  void ClearAllMessages();
  void ToggleViewFilter();
  void ShowSuppressionManager();
  void ShowPreferences();
  void OpenEventViewer();
  void ExportAllMessages();
  void SelectListItemForTreeLeaf();
  /// Applies the remembered column widths to all six lists (a 0 hides its column);
  /// nothing when no widths are remembered.
  void ApplyRememberedColumnWidths();
  /// The size of a window with no remembered size: its lists, their columns and the
  /// status bar fit, within the screen's free area.
  QSize FirstStartSize() const;
  /// Sets the five columns of every list to their shares of its width.
  void ApplyColumnShares();

  QTreeView* MessageList(int pane) const { return lvwMessages_[static_cast<std::size_t>(pane)]; }
  QTreeView* SyslogList(int pane) const { return lvwSyslog_[static_cast<std::size_t>(pane)]; }
  QTreeView* Tree() const { return tvwConsolidated_; }
  QTabWidget* Tabs() const { return tabMessageTypes_; }
  QAction* FilterMenuItem() const { return mnuEdit_Filter_; }
  /// The view of a pane number (0-2 NetBIOS, 3-5 syslog), or null.
  QTreeView* PaneView(int pane) const;
  /// The rows selected in a list, in ascending order.
  static std::vector<int> SelectedRows(QTreeView* list);
  /// The slots of the rows selected in a list, in row order.
  static std::vector<std::int32_t> SelectedSlots(QTreeView* list);

 signals:
  /// The close sequence has run; the program ends.
  void ConsoleClosed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void WireEvents();
  QTreeView* MakeList(MessageListModel& model, const QString& name);
  void DeleteSyslogMessages();
  void DeleteTreeBranch();
  void ExportTreeBranch();
  void HideToTray();
  void ShutdownConsole();
  void OpenViewerFor(MessageKind kind, std::int32_t slot);
  QStandardItem* SelectedNode() const;

  // Handlers, named after their control and event.
  void timCheck_Timer();
  void tmrResumeProcessing_Timer();
  void mnuEditPause_Click();
  void tbrMain_ButtonClick(const QString& key);
  void lvwMessages_Click(int index);
  void lvwMessages_DblClick(int index);
  void lvwSyslog_Click(int index);
  void lvwSyslog_DblClick(int index);
  void tvwConsolidated_Click();
  void tvwConsolidated_DblClick();
  void tvwConsolidated_MouseUp(const QPoint& position);
  void tvwConsolidated_Expand(const QModelIndex& index);
  void lvw_ColumnClick(QTreeView* list, int column);
  void lvw_ColumnResized(int tab, int pane, int column, int width);
  void session_PauseChanged(bool paused);
  void session_RowAdded(MessageKind kind, int pane, int position);

  ConsoleSession& session_;
  frmTrayIcon* tray_ = nullptr;
  QTabWidget* tabMessageTypes_ = nullptr;
  std::array<QTreeView*, 3> lvwMessages_{};
  std::array<QTreeView*, 3> lvwSyslog_{};
  std::array<QGroupBox*, 3> fraNetBiosTypes_{};
  std::array<QGroupBox*, 3> fraSyslogTypes_{};
  QGroupBox* fraConsolidated_ = nullptr;
  QTreeView* tvwConsolidated_ = nullptr;
  std::array<QLabel*, 3> stbPanels_{};
  QTimer timCheck_;
  QTimer tmrResumeProcessing_;
  QToolBar* tbrMain_ = nullptr;
  QAction* mnuFile_ViewMsg_ = nullptr;
  QAction* mnuFile_DeleteMsg_ = nullptr;
  QAction* mnuFile_ClearAll_ = nullptr;
  QAction* mnuFile_Exit_ = nullptr;
  QAction* mnuEdit_Filter_ = nullptr;
  QAction* mnuEdit_DropFilters_ = nullptr;
  QAction* mnuEditPause_ = nullptr;
  QAction* mnuTools_EventLog_ = nullptr;
  QAction* mnuTools_Export_ = nullptr;
  QAction* mnuOptions_Preferences_ = nullptr;
  QAction* mnuHelp_HelpFile_ = nullptr;
  QAction* mnuHelp_About_ = nullptr;
  // The alert sound's player: the samples read from the file, and the output playing them.
  std::unique_ptr<QBuffer> mmcSoundSamples_;
  std::unique_ptr<QAudioSink> mmcSounds_;
  bool closingByProgram_ = false;
  bool closed_ = false;
  bool settingWidths_ = false;
};

}  // namespace vardel
