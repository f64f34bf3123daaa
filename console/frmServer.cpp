// The main window of the listener console.
#include "console/frmServer.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMediaDevices>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "console/ConsoleUi.h"
#include "console/core/ComputerName.h"
#include "console/core/PaneRouting.h"
#include "console/core/WaveFile.h"
#include "console/frmDropFilters.h"
#include "console/frmFilter.h"
#include "console/frmMessage.h"
#include "console/frmPreferences.h"
#include "console/frmSavingMessages.h"
#include "console/frmStartup.h"
#include "console/frmTrayIcon.h"

namespace vardel {
namespace {

// Stored widths and sizes are in units 15 times a pixel. Widths are divided by this when applied
// and multiplied when remembered, so a 100-pixel column is stored as 1500.
constexpr int kTwipsPerPixel = 15;
// Percent of a list's width given to each of the five visible columns. They add up to 96, so a
// little room is left beside the last column. With an 800-pixel viewport the columns get 184, 176,
// 120, 168 and 120 pixels.
constexpr int kColumnShares[5] = {23, 22, 15, 21, 15};

// Shorthand used wherever a std::string from the session goes into a Qt widget or path.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// BuildWindow must run first, because WireEvents connects to the widget and action pointers that
// it fills in.
frmServer::frmServer(ConsoleSession& session, QWidget* parent) : QMainWindow(parent), session_(session) {
  setObjectName("frmServer");
  setWindowTitle(QString::fromLatin1(kConsoleTitle));
  BuildWindow();
  WireEvents();
}

// Stops any playing alert before the sink and its sample buffer are destroyed.
frmServer::~frmServer() { CloseAlertSound(); }

// The view is returned without a parent; it gets one when the caller adds it to a layout. Filters
// go on both the list and its viewport: eventFilter reads mouse presses and resizes on the
// viewport, and Delete key releases on the list.
QTreeView* frmServer::MakeList(MessageListModel& model, const QString& name) {
  auto* list = new QTreeView;
  list->setObjectName(name);
  list->setModel(&model);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(true);
  // Section -1 shows no sort arrow until a header is first clicked. lvw_ColumnClick then sets the
  // arrow to match the model's order.
  list->header()->setSortIndicator(-1, Qt::AscendingOrder);
  list->header()->setMinimumSectionSize(0);
  list->header()->setStretchLastSection(false);
  // The record number column is never shown. lvw_ColumnResized and the width code only handle
  // columns 0 to 4.
  list->setColumnHidden(MessageListModel::RecordNum, true);
  list->viewport()->installEventFilter(this);
  list->installEventFilter(this);
  // The model asks for icons by type key, so it needs no picture code of its own.
  model.SetIconProvider([](const QString& key) { return QVariant(TypeIcon(key)); });
  return list;
}

void frmServer::BuildWindow() {
  tbrMain_ = addToolBar(QStringLiteral("Main"));
  tbrMain_->setObjectName("tbrMain");
  tbrMain_->setMovable(false);
  struct Button { const char* key; const char* tip; const char* picture; bool separatorAfter; };
  // Each key names its action object. tbrMain_ButtonClick dispatches on these keys, and
  // session_PauseChanged and ToggleViewFilter look up the "pause" and "filter" actions by these
  // names.
  const Button buttons[] = {
      {"view", "View Selected Message", "actions/document-preview", false},
      {"delete", "Delete Message(s)", "actions/edit-delete", false},
      {"clear", "Clear All Messages", "actions/edit-clear", true},
      {"filter", "Apply Filter", "actions/view-filter", false},
      {"suppression", "Manage Suppression Filters", "actions/dialog-cancel", true},
      {"pause", "Pause Message Processing", "actions/media-playback-pause", true},
      {"eventviewer", "Open Event Viewer", "apps/utilities-log-viewer", false},
      {"exporttext", "Export To Text", "actions/document-export", true},
      {"configure", "Listener Console Preferences", "actions/configure", true},
      {"help", "Display Help", "apps/help-browser", false},
  };
  for (const Button& b : buttons) {
    QAction* action = tbrMain_->addAction(ConsolePicture(QString::fromLatin1(b.picture)), QString::fromLatin1(b.tip));
    action->setObjectName(QString::fromLatin1(b.key));
    action->setToolTip(QString::fromLatin1(b.tip));
    // Only the filter button is checkable. ToggleViewFilter keeps its check state in step with
    // whether a filter is active.
    if (QString::fromLatin1(b.key) == "filter") action->setCheckable(true);
    const QString key = QString::fromLatin1(b.key);
    // The key is captured by value, so each action carries its own copy after the loop variable is
    // gone.
    connect(action, &QAction::triggered, this, [this, key] { tbrMain_ButtonClick(key); });
    if (b.separatorAfter) tbrMain_->addSeparator();
  }

  // Gives each menu action an object name and returns it, so the member pointers below can be
  // wired in WireEvents.
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  mnuFile_ViewMsg_ = item(file, "mnuFile_ViewMsg", "&View Message Details");
  mnuFile_DeleteMsg_ = item(file, "mnuFile_DeleteMsg", "&Delete Selected Message(s)");
  mnuFile_ClearAll_ = item(file, "mnuFile_ClearAll", "&Clear All Messages");
  file->addSeparator();
  mnuFile_Exit_ = item(file, "mnuFile_Exit", "E&xit");
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  // DeleteMessages and ClearAllMessages compare this action's text with "&Remove Filter" to tell
  // whether a filter is active, so the text doubles as state.
  mnuEdit_Filter_ = item(edit, "mnuEdit_Filter", "&Apply a Filter to Received Messages");
  mnuEdit_DropFilters_ = item(edit, "mnuEdit_DropFilters", "&Manage Suppression Filters...");
  edit->addSeparator();
  mnuEditPause_ = item(edit, "mnuEditPause", "&Pause Message Processing");
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  mnuTools_EventLog_ = item(tools, "mnuTools_EventLog", "E&vent Log Viewer");
  mnuTools_Export_ = item(tools, "mnuTools_Export", "Ex&port Messages To Text");
  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  mnuOptions_Preferences_ = item(options, "mnuOptions_Preferences", "Listener Console &Preferences");
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  mnuHelp_HelpFile_ = item(help, "mnuHelp_HelpFile", "&Vardel Listener Console Help File");
  mnuHelp_About_ = item(help, "mnuHelp_About", "&About Vardel Listener Console");

  tabMessageTypes_ = new QTabWidget;
  tabMessageTypes_->setObjectName("tabMessageTypes");
  // The two tabs use different mnemonic letters for the same captions.
  const char* netBiosFrames[] = {"I&nformation Events and Success Audits", "W&arning Events",
                                 "C&ritical Events (Errors, Failure Audits)"};
  const char* syslogFrames[] = {"&Information Events and Success Audits", "&Warning Events",
                                "&Critical Events (Errors, Failure Audits)"};
  // Frame i shows pane 2 - i: information first, critical last, as the captions read.
  auto makeTab = [&](bool syslog) {
    // Builds one tab of three framed lists and records each list in lvwMessages_ or lvwSyslog_ by
    // pane, and each frame by frame position.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (int frame = 0; frame < 3; ++frame) {
      // Frame 0 holds pane 2 and frame 2 holds pane 0. So lvwMessages_[2] sits in the top frame,
      // whose caption names information events.
      const int pane = 2 - frame;
      auto* box = new QGroupBox(QString::fromLatin1(syslog ? syslogFrames[frame] : netBiosFrames[frame]));
      box->setObjectName(QStringLiteral("%1_%2").arg(syslog ? "fraSyslogTypes" : "fraNetBiosTypes").arg(frame));
      auto* inner = new QVBoxLayout(box);
      // Each view shows the session's own list model for its kind and pane; no copy of the rows is
      // kept here.
      QTreeView* list = MakeList(syslog ? session_.SyslogList(pane) : session_.NetBiosList(pane),
                                 QStringLiteral("%1_%2").arg(syslog ? "lvwSyslog" : "lvwMessages").arg(pane));
      inner->addWidget(list);
      layout->addWidget(box);
      (syslog ? lvwSyslog_ : lvwMessages_)[static_cast<std::size_t>(pane)] = list;
      (syslog ? fraSyslogTypes_ : fraNetBiosTypes_)[static_cast<std::size_t>(frame)] = box;
    }
    return page;
  };
  // Tab order is relied on elsewhere: 0 is NetBIOS, 1 is syslog and 2 is the consolidated tree.
  // ApplyMessageViews, ViewMessageDetails, DeleteMessages, ToggleViewFilter and ExportAllMessages
  // all test these indices.
  tabMessageTypes_->addTab(makeTab(false), QStringLiteral("Received Net&BIOS Messages"));
  tabMessageTypes_->addTab(makeTab(true), QStringLiteral("Received &Syslog Messages"));
  auto* treePage = new QWidget;
  auto* treeLayout = new QVBoxLayout(treePage);
  fraConsolidated_ = new QGroupBox(QStringLiteral("Consoli&dated Syslog Messages"));
  fraConsolidated_->setObjectName("fraConsolidated");
  auto* frameLayout = new QVBoxLayout(fraConsolidated_);
  // The tree view gets the same event filters as the lists. Mouse release records NodeUnderMouse,
  // mouse press sets LastClickedPane to 6, and Delete removes the selected branch.
  tvwConsolidated_ = new QTreeView;
  tvwConsolidated_->setObjectName("tvwConsolidated");
  tvwConsolidated_->setModel(&session_.Tree());
  tvwConsolidated_->setHeaderHidden(true);
  tvwConsolidated_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvwConsolidated_->viewport()->installEventFilter(this);
  tvwConsolidated_->installEventFilter(this);
  // Tree items carry an image number, and this provider turns it into an icon when the model is
  // asked.
  session_.Tree().SetIconProvider([](int image) { return QVariant(TreeIcon(image)); });
  frameLayout->addWidget(tvwConsolidated_);
  treeLayout->addWidget(fraConsolidated_);
  tabMessageTypes_->addTab(treePage, QStringLiteral("Consolidated S&yslog Messages"));
  setCentralWidget(tabMessageTypes_);

  // Panels 0 and 1 are rewritten by the count signals, and panel 2 by ShowReceivingStatus. Only
  // the status panel stretches to fill the bar.
  const char* panels[] = {"0 NetBIOS Message(s)", "0 Syslog Message(s)", "Status: Processing Messages"};
  for (std::size_t i = 0; i < 3; ++i) {
    stbPanels_[i] = new QLabel(QString::fromLatin1(panels[i]));
    stbPanels_[i]->setObjectName(QStringLiteral("stbMain_%1").arg(i + 1));
    stbPanels_[i]->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(stbPanels_[i], i == 2 ? 1 : 0);
  }
  statusBar()->setObjectName("stbMain");

  timCheck_.setObjectName("timCheck");
  // While running, the check timer polls the session every 500 ms.
  timCheck_.setInterval(500);
  tmrResumeProcessing_.setObjectName("tmrResumeProcessing");
  // The resume timer ticks once a second, and only while processing is paused (see
  // session_PauseChanged).
  tmrResumeProcessing_.setInterval(1000);
}

// Connects menus, timers, list signals and session signals to their handlers. Run once, after
// BuildWindow.
void frmServer::WireEvents() {
  connect(&timCheck_, &QTimer::timeout, this, &frmServer::timCheck_Timer);
  connect(&tmrResumeProcessing_, &QTimer::timeout, this, &frmServer::tmrResumeProcessing_Timer);
  connect(mnuFile_ViewMsg_, &QAction::triggered, this, &frmServer::ViewMessageDetails);
  connect(mnuFile_DeleteMsg_, &QAction::triggered, this, &frmServer::DeleteMessages);
  connect(mnuFile_ClearAll_, &QAction::triggered, this, &frmServer::ClearAllMessages);
  connect(mnuFile_Exit_, &QAction::triggered, this, &frmServer::ExitByProgram);
  connect(mnuEdit_Filter_, &QAction::triggered, this, &frmServer::ToggleViewFilter);
  connect(mnuEdit_DropFilters_, &QAction::triggered, this, &frmServer::ShowSuppressionManager);
  connect(mnuEditPause_, &QAction::triggered, this, &frmServer::mnuEditPause_Click);
  connect(mnuTools_EventLog_, &QAction::triggered, this, &frmServer::OpenEventViewer);
  connect(mnuTools_Export_, &QAction::triggered, this, &frmServer::ExportAllMessages);
  connect(mnuOptions_Preferences_, &QAction::triggered, this, &frmServer::ShowPreferences);
  connect(mnuHelp_HelpFile_, &QAction::triggered, this, [this] { ShowHelpTopic(session_.ProgramFolder(), 10); });
  connect(mnuHelp_About_, &QAction::triggered, this, [this] {
    frmStartup about(this);
    about.exec();
  });
  // For each pane index 0 to 2, the same handlers are wired for the NetBIOS and syslog lists. The
  // lambdas capture the pane and tab, so a handler knows which list raised it.
  for (int i = 0; i < 3; ++i) {
    connect(lvwMessages_[static_cast<std::size_t>(i)], &QAbstractItemView::doubleClicked, this,
            [this, i] { lvwMessages_DblClick(i); });
    connect(lvwSyslog_[static_cast<std::size_t>(i)], &QAbstractItemView::doubleClicked, this,
            [this, i] { lvwSyslog_DblClick(i); });
    for (int tab = 0; tab < 2; ++tab) {
      QTreeView* list = tab == 0 ? lvwMessages_[static_cast<std::size_t>(i)] : lvwSyslog_[static_cast<std::size_t>(i)];
      // Each header connects to its own list. lvw_ColumnClick then sorts that list's model alone.
      connect(list->header(), &QHeaderView::sectionClicked, this, [this, list](int c) { lvw_ColumnClick(list, c); });
      connect(list->header(), &QHeaderView::sectionResized, this,
              [this, tab, i](int c, int, int width) { lvw_ColumnResized(tab, i, c, width); });
    }
  }
  connect(tvwConsolidated_, &QAbstractItemView::doubleClicked, this, &frmServer::tvwConsolidated_DblClick);
  connect(tvwConsolidated_, &QTreeView::expanded, this, &frmServer::tvwConsolidated_Expand);
  connect(&session_, &ConsoleSession::AlertSound, this, &frmServer::PlayAlertSound);
  // The tray icon flashes only when the window is hidden, that is, after HideToTray.
  connect(&session_, &ConsoleSession::FlashRequested, this, [this] {
    if (!isVisible() && tray_) tray_->StartFlash();
  });
  connect(&session_, &ConsoleSession::NetBiosCountChanged, this,
          [this](int count) { stbPanels_[0]->setText(QStringLiteral("%1 NetBIOS Message(s)").arg(count)); });
  connect(&session_, &ConsoleSession::SyslogCountChanged, this,
          [this](int count) { stbPanels_[1]->setText(QStringLiteral("%1 Syslog Message(s)").arg(count)); });
  connect(&session_, &ConsoleSession::ListStatusChanged, this, &frmServer::UpdateListViewStatus);
  connect(&session_, &ConsoleSession::PauseChanged, this, &frmServer::session_PauseChanged);
  connect(&session_, &ConsoleSession::RowAdded, this, &frmServer::session_RowAdded);
}

// Reads settings before binding, so the configured port is in place. The first status text and
// list states are shown before polling starts.
void frmServer::Form_Load() {
  session_.ReadSettings();
  // 0 selects the first NetBIOS pane until the user clicks elsewhere.
  LastClickedPane = 0;
  QApplication::processEvents();
  InitializeWinsock();
  ShowReceivingStatus();
  UpdateListViewStatus();
  timCheck_.start();
}

// Bit i of the messageViews preference shows or hides tab i. A value of 5 (binary 101) shows the
// NetBIOS and consolidated tabs and hides the syslog tab.
void frmServer::ApplyMessageViews() {
  const std::int32_t views = session_.ReadPreferences().messageViews;
  for (int i = 0; i < 3; ++i) tabMessageTypes_->setTabVisible(i, (views & (1 << i)) != 0);
}

void frmServer::ShowReceivingStatus() { stbPanels_[2]->setText(QString::fromStdString(session_.StatusText())); }

// When the bind fails, Retry opens the preferences, where another port can be set. Cancel queues
// ExitByProgram on the event loop instead of closing inside this call.
void frmServer::InitializeWinsock() {
  const bool bound = session_.InitializeWinsock();
  ShowReceivingStatus();
  if (bound) return;
  const QString text =
      QStringLiteral("The Vardel Listener Console could not bind to UDP port %1, on which it receives syslog messages.  "
                     "This can happen if another instance of the Vardel Listener Console is being run on a different "
                     "desktop (e.g. RDP session), or if a different program has already bound to this port.  If you "
                     "would like to close this instance of the Listener Console, click 'Cancel'.  To reconfigure this "
                     "program to use a different port, click 'Retry.'")
          .arg(session_.ConfiguredPort());
  if (ConsoleMessage(this, QMessageBox::Warning, text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry)
    ShowPreferences();
  else
    QTimer::singleShot(0, this, &frmServer::ExitByProgram);
}

// A list with no rows is disabled and painted in the button colour, so empty panes look inactive.
// The tree is only enabled or disabled.
void frmServer::UpdateListViewStatus() {
  for (int pane = 0; pane < 3; ++pane) {
    for (QTreeView* list : {MessageList(pane), SyslogList(pane)}) {
      const bool rows = list->model()->rowCount() > 0;
      list->setEnabled(rows);
      QPalette palette = list->palette();
      palette.setColor(QPalette::Base, rows ? QApplication::palette().color(QPalette::Base)
                                            : QApplication::palette().color(QPalette::Button));
      list->setPalette(palette);
    }
  }
  tvwConsolidated_->setEnabled(session_.Tree().rowCount() > 0);
}

// Plays sound.wav from the program folder, if sound is enabled and the file exists. An unreadable
// wave or a missing output device ends the call without a message. Any earlier sound has already
// been stopped by then.
void frmServer::PlayAlertSound() {
  if (!session_.SoundEnabled) return;
  const std::filesystem::path file = session_.ProgramFolder() / "sound.wav";
  if (!std::filesystem::exists(file)) return;
  CloseAlertSound();
  // The player reads the file here, whole, before it plays: nothing of the sound is left
  // loading in the background. (Qt's sound effect loads on a thread of its own, and its
  // sample cache, destroyed when the process ends, holds its lock while it waits for that
  // thread; a load still under way needs the lock to finish, so the process never ends.)
  std::ifstream in(file, std::ios::binary);
  const std::optional<WaveSound> sound = ReadWaveSound(std::string(std::istreambuf_iterator<char>(in), {}));
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (!sound || output.isNull()) return;
  QAudioFormat format;
  format.setChannelCount(sound->channels);
  format.setSampleRate(static_cast<int>(sound->sampleRate));
  // Each sample format the wave reader reports maps to the matching Qt sample format.
  switch (sound->format) {
    case WaveSampleFormat::UInt8: format.setSampleFormat(QAudioFormat::UInt8); break;
    case WaveSampleFormat::Int16: format.setSampleFormat(QAudioFormat::Int16); break;
    case WaveSampleFormat::Int32: format.setSampleFormat(QAudioFormat::Int32); break;
    case WaveSampleFormat::Float: format.setSampleFormat(QAudioFormat::Float); break;
  }
  // The buffer and the sink are both members, so the samples stay alive for as long as the sink
  // reads them. A new sound replaces both.
  mmcSoundSamples_ = std::make_unique<QBuffer>();
  mmcSoundSamples_->setData(QByteArray::fromStdString(sound->samples));
  mmcSoundSamples_->open(QIODevice::ReadOnly);
  mmcSounds_ = std::make_unique<QAudioSink>(output, format);
  mmcSounds_->start(mmcSoundSamples_.get());
}

// The sink is stopped and destroyed before its buffer, so it never reads from a freed device.
void frmServer::CloseAlertSound() {
  if (mmcSounds_) mmcSounds_->stop();
  mmcSounds_.reset();
  mmcSoundSamples_.reset();
}

void frmServer::SoundMode() { session_.SoundMode(); }

// The flag makes closeEvent treat this close as made by code, so the closing question is not
// asked.
void frmServer::ExitByProgram() {
  closingByProgram_ = true;
  close();
}

// The wait box stays shown for the whole load. The callback lets the session pump events during
// the load, so the box repaints.
void frmServer::LoadBackupFile() {
  frmSavingMessages wait(this, QStringLiteral("Loading Messages ... Please Wait"),
                         QStringLiteral("The Vardel Listener Console is loading received messages from disk.  Please wait..."));
  session_.LoadBackupFile([] { QApplication::processEvents(); });
}

// Pane numbers 0 to 2 are NetBIOS lists and 3 to 5 are syslog lists; any other number gives null.
// Pane 4 gives SyslogList(1).
QTreeView* frmServer::PaneView(int pane) const {
  if (pane >= 0 && pane <= 2) return MessageList(pane);
  if (pane >= 3 && pane <= 5) return SyslogList(pane - 3);
  return nullptr;
}

// Gives the selected row numbers in ascending order, or an empty vector when there is no list or
// selection model.
std::vector<int> frmServer::SelectedRows(QTreeView* list) {
  std::vector<int> rows;
  if (!list || !list->selectionModel()) return rows;
  for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Reads each selected row's slot from column 0 under SlotRole. Slots name stored messages, while
// row positions change.
std::vector<std::int32_t> frmServer::SelectedSlots(QTreeView* list) {
  std::vector<std::int32_t> slotNumbers;
  for (int row : SelectedRows(list))
    slotNumbers.push_back(list->model()->index(row, 0).data(MessageListModel::SlotRole).toInt());
  return slotNumbers;
}

// Returns a node only when the current index is also selected, so a focused but unselected node
// counts as nothing.
QStandardItem* frmServer::SelectedNode() const {
  const QModelIndex current = tvwConsolidated_->currentIndex();
  if (!current.isValid() || !tvwConsolidated_->selectionModel()->isSelected(current)) return nullptr;
  return session_.Tree().itemFromIndex(current);
}

void frmServer::timCheck_Timer() { session_.PollMailslot(); }

void frmServer::tmrResumeProcessing_Timer() { session_.ResumeTimerTick(); }

void frmServer::mnuEditPause_Click() { session_.TogglePause(); }

// Finds the pause action on the toolbar, else anywhere under the window. It swaps its icon, tip
// and text, and the menu text, between pause and resume. The resume timer runs only while paused.
void frmServer::session_PauseChanged(bool paused) {
  QAction* button = tbrMain_->findChild<QAction*>("pause");
  if (!button) button = findChild<QAction*>("pause");
  if (button) {
    button->setIcon(ConsolePicture(paused ? "actions/media-playback-start" : "actions/media-playback-pause"));
    button->setToolTip(paused ? "Resume Message Processing" : "Pause Message Processing");
    button->setText(button->toolTip());
  }
  mnuEditPause_->setText(paused ? "&Resume Message Processing" : "&Pause Message Processing");
  ShowReceivingStatus();
  if (paused)
    tmrResumeProcessing_.start();
  else
    tmrResumeProcessing_.stop();
}

// Scrolls the list that received the row so the new message is in view.
void frmServer::session_RowAdded(MessageKind kind, int pane, int position) {
  QTreeView* list = kind == MessageKind::NetBios ? MessageList(pane) : SyslogList(pane);
  list->scrollTo(list->model()->index(position, 0));
}

void frmServer::tbrMain_ButtonClick(const QString& key) {
  if (key == "view") ViewMessageDetails();
  else if (key == "delete") DeleteMessages();
  else if (key == "clear") ClearAllMessages();
  else if (key == "filter") ToggleViewFilter();
  else if (key == "suppression") ShowSuppressionManager();
  else if (key == "pause") mnuEditPause_Click();
  else if (key == "eventviewer") OpenEventViewer();
  else if (key == "exporttext") ExportAllMessages();
  else if (key == "configure") ShowPreferences();
  else if (key == "help") ShowHelpTopic(session_.ProgramFolder(), 10);
}

// LastClickedPane uses one number for all panes: 0 to 2 for NetBIOS lists, 3 to 5 for syslog
// lists, and 6 for the tree.
void frmServer::lvwMessages_Click(int index) { LastClickedPane = index; }
void frmServer::lvwSyslog_Click(int index) { LastClickedPane = index + 3; }
void frmServer::tvwConsolidated_Click() { LastClickedPane = 6; }

void frmServer::lvwMessages_DblClick(int index) {
  lvwMessages_Click(index);
  ViewMessageDetails();
}

void frmServer::lvwSyslog_DblClick(int index) {
  lvwSyslog_Click(index);
  ViewMessageDetails();
}

// The index is persistent, so it still points to the same node if rows above it are added or
// removed before it is used.
void frmServer::tvwConsolidated_MouseUp(const QPoint& position) {
  NodeUnderMouse = QPersistentModelIndex(tvwConsolidated_->indexAt(position));
}

// Opens the node recorded at the last mouse release, not the index the double-click reports. Only
// message nodes open a viewer.
void frmServer::tvwConsolidated_DblClick() {
  LastClickedPane = 6;
  QStandardItem* node = session_.Tree().itemFromIndex(NodeUnderMouse);
  if (node && ConsolidatedTree::IsMessageNode(node)) OpenViewerFor(MessageKind::Syslog, ConsolidatedTree::NodeTag(node));
}

// The first expansion sorts a node's children; SortedRole marks nodes already sorted, so later
// expansions return at once.
void frmServer::tvwConsolidated_Expand(const QModelIndex& index) {
  QStandardItem* node = session_.Tree().itemFromIndex(index);
  if (!node || node->data(ConsolidatedTree::SortedRole).toBool()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session_.Tree().SortChildrenOnce(node);
  QApplication::restoreOverrideCursor();
  // Events may run here because expanding by mouse or key reaches this handler after the
  // view has laid out its rows. QTreeView::expandAll() calls it halfway through that
  // layout instead, where a repaint lays the rows out anew beneath it and corrupts the heap.
  QApplication::processEvents();
}

// The new order is the reverse of the model's last order, whichever column it was on. Ascending on
// column 1 followed by a click on column 3 sorts column 3 descending.
void frmServer::lvw_ColumnClick(QTreeView* list, int column) {
  auto* model = static_cast<MessageListModel*>(list->model());
  const Qt::SortOrder order = model->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  model->sort(column, order);
  list->header()->setSortIndicator(column, order);
}

// settingWidths_ stops the setColumnWidth calls below, which emit sectionResized again, from
// re-entering. Columns past 4 and resizes during start-up are ignored. All five widths of the
// dragged list are stored, in stored units.
void frmServer::lvw_ColumnResized(int tab, int pane, int column, int width) {
  if (settingWidths_ || column < 0 || column > 4 || ConsoleStarting) return;
  // A column the user has dragged takes the same width in the other lists of its tab.
  settingWidths_ = true;
  QTreeView* list = tab == 0 ? MessageList(pane) : SyslogList(pane);
  for (int c = 0; c < 5; ++c) session_.ColumnWidths[static_cast<std::size_t>(c)] = list->columnWidth(c) * kTwipsPerPixel;
  for (int other = 0; other < 3; ++other)
    if (other != pane) (tab == 0 ? MessageList(other) : SyslogList(other))->setColumnWidth(column, width);
  settingWidths_ = false;
}

// A stored width of 0 for column 0 means no widths were remembered, and ApplyColumnShares is used
// instead. Otherwise every list gets the stored widths divided by 15: 1500 becomes 100 pixels.
void frmServer::ApplyRememberedColumnWidths() {
  if (session_.ColumnWidths[0] == 0) return;
  settingWidths_ = true;
  for (int c = 0; c < 5; ++c) {
    // A remembered 0 hides its column in every list.
    const int width = session_.ColumnWidths[static_cast<std::size_t>(c)];
    for (int pane = 0; pane < 3; ++pane) {
      MessageList(pane)->setColumnWidth(c, width / kTwipsPerPixel);
      SyslogList(pane)->setColumnWidth(c, width / kTwipsPerPixel);
    }
  }
  settingWidths_ = false;
}

// A header 60 pixels wide with an average character of 7 pixels needs (60 + 28) * 100 / 23 = 382
// pixels for a 23 percent column. The widest such need or the status bar's width is used, but
// never less than 1024 by 768.
QSize frmServer::FirstStartSize() const {
  // Wide enough for the status panels side by side and for every column's header text
  // at its share of a list; tall enough for three lists of a few rows each.
  const QFontMetrics metrics = fontMetrics();
  int width = statusBar()->sizeHint().width();
  for (int c = 0; c < 5; ++c) {
    const QString title = MessageList(0)->model()->headerData(c, Qt::Horizontal).toString();
    width = std::max(width, (metrics.horizontalAdvance(title) + 4 * metrics.averageCharWidth()) * 100 / kColumnShares[c]);
  }
  QSize size(std::max(width, 1024), 768);
  // The size is cut to the screen's available area and then raised to the minimum size hint, so
  // the hint wins where they conflict.
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
  return size.expandedTo(minimumSizeHint());
}

// Uses the viewport's width, or the list's own width while the viewport still reports 0. Guarded
// like lvw_ColumnResized, so setting widths stores nothing.
void frmServer::ApplyColumnShares() {
  settingWidths_ = true;
  for (int pane = 0; pane < 3; ++pane)
    for (QTreeView* list : {MessageList(pane), SyslogList(pane)}) {
      const int width = list->viewport()->width() > 0 ? list->viewport()->width() : list->width();
      for (int c = 0; c < 5; ++c) list->setColumnWidth(c, width * kColumnShares[c] / 100);
    }
  settingWidths_ = false;
}

// Minimised windows keep their widths. The frame size is stored in stored units once start-up is
// over. LastWindowState records 2 for maximised and 0 for anything else.
void frmServer::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  if (session_.ColumnWidths[0] == 0)
    ApplyColumnShares();
  else
    ApplyRememberedColumnWidths();
  if (!ConsoleStarting) {
    session_.RememberedWidth = frameGeometry().width() * kTwipsPerPixel;
    session_.RememberedHeight = frameGeometry().height() * kTwipsPerPixel;
  }
  LastWindowState = isMaximized() ? 2 : 0;
}

// Minimising sends the window to the tray, where the tray can offer it.
void frmServer::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) HideToTray();
}

// The tray is set up and the window hidden. Its state is cleared from minimised, so showing it
// again gives a normal window rather than a minimised one.
void frmServer::HideToTray() {
  // Without a notification area the window would be out of reach once hidden.
  if (!tray_ || !tray_->Available()) return;
  tray_->Initialize();
  hide();
  setWindowState(Qt::WindowNoState);
}

// Every branch passes the event on to QMainWindow::eventFilter, so no event is consumed here.
bool frmServer::eventFilter(QObject* watched, QEvent* event) {
  // Widgets report events while the window is still being built.
  if (!tvwConsolidated_) return QMainWindow::eventFilter(watched, event);
  // Each pane index is checked against both its NetBIOS and its syslog list.
  for (int i = 0; i < 3; ++i) {
    QTreeView* netBios = lvwMessages_[static_cast<std::size_t>(i)];
    QTreeView* syslog = lvwSyslog_[static_cast<std::size_t>(i)];
    // The lists take their final width after the window's layout: the shares follow it.
    // A viewport is resized after its list, so its own resize tells the width to share.
    if (event->type() == QEvent::Resize && (watched == netBios->viewport() || watched == syslog->viewport()) &&
        session_.ColumnWidths[0] == 0)
      ApplyColumnShares();
    // A press on a list's viewport records that pane in LastClickedPane before any double-click
    // handler reads it.
    if (event->type() == QEvent::MouseButtonPress) {
      if (watched == netBios->viewport()) lvwMessages_Click(i);
      if (watched == syslog->viewport()) lvwSyslog_Click(i);
    }
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        (watched == netBios || watched == syslog))
      DeleteMessages();
  }
  // A press on the tree sets LastClickedPane to 6. A release records the node under the pointer
  // for the double-click and the view command.
  if (watched == tvwConsolidated_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) tvwConsolidated_Click();
    if (event->type() == QEvent::MouseButtonRelease)
      tvwConsolidated_MouseUp(static_cast<QMouseEvent*>(event)->position().toPoint());
  }
  if (watched == tvwConsolidated_ && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
    DeleteMessages();
  return QMainWindow::eventFilter(watched, event);
}

// Shows the stored text for the given kind and slot in a modal viewer. The call returns when the
// viewer closes.
void frmServer::OpenViewerFor(MessageKind kind, std::int32_t slot) {
  frmMessage viewer(*this);
  viewer.txtMessage()->setPlainText(Q(session_.StoredText(kind, slot)));
  viewer.InitForm();
  viewer.exec();
}

// On the tree tab, the node from the last mouse release is made current and opened if it is a
// message. On the list tabs, DetailsPane picks the list from LastClickedPane. Its current row must
// also be selected, and the row's slot names the message.
void frmServer::ViewMessageDetails() {
  const int tab = tabMessageTypes_->currentIndex();
  if (tab == 2) {
    QStandardItem* node = session_.Tree().itemFromIndex(NodeUnderMouse);
    if (node && ConsolidatedTree::IsMessageNode(node)) {
      tvwConsolidated_->setCurrentIndex(NodeUnderMouse);
      OpenViewerFor(MessageKind::Syslog, ConsolidatedTree::NodeTag(node));
    }
    return;
  }
  const PaneTarget target = DetailsPane(tab, LastClickedPane, LastClickedPane);
  if (target.kind == PaneKind::None) return;
  QTreeView* list = target.kind == PaneKind::NetBios ? MessageList(target.pane) : SyslogList(target.pane);
  const QModelIndex current = list->currentIndex();
  if (!current.isValid() || !list->selectionModel()->isSelected(current)) return;
  const auto* model = static_cast<MessageListModel*>(list->model());
  OpenViewerFor(target.kind == PaneKind::NetBios ? MessageKind::NetBios : MessageKind::Syslog,
                model->RowAt(current.row()).slot);
}

// Refused while a filter is active. DeletePane sends tree and syslog cases to their own handlers,
// and the NetBIOS case is handled here.
void frmServer::DeleteMessages() {
  if (mnuEdit_Filter_->text() == "&Remove Filter") {
    ConsoleMessage(this, QMessageBox::Warning, "You cannot delete messages while a filter is active.");
    return;
  }
  const PaneTarget target = DeletePane(tabMessageTypes_->currentIndex(), LastClickedPane);
  if (target.kind == PaneKind::Tree) return DeleteTreeBranch();
  if (target.kind == PaneKind::Syslog) return DeleteSyslogMessages(target.pane);
  const int pane = target.pane;
  // Slots, not positions: messages that arrive while the question is open move the rows.
  const std::vector<std::int32_t> slotNumbers = SelectedSlots(MessageList(pane));
  if (!slotNumbers.empty() &&
      ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to delete the messages you have selected?",
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    // Polling stops while the NetBIOS slots are removed. It restarts at the end on every path that
    // reaches it, whether the user said yes or no.
    timCheck_.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    session_.DeleteNetBiosSlots(pane, slotNumbers);
    QApplication::restoreOverrideCursor();
  }
  UpdateListViewStatus();
  timCheck_.start();
}

// A pane outside 0 to 2 leaves the slot list empty, so nothing is asked and nothing is deleted.
void frmServer::DeleteSyslogMessages(int pane) {
  std::vector<std::int32_t> slotNumbers;
  if (pane >= 0 && pane <= 2) slotNumbers = SelectedSlots(SyslogList(pane));
  if (!slotNumbers.empty() &&
      ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to delete the messages you have selected?",
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    session_.DeleteSyslogSlots(pane, slotNumbers);
    QApplication::restoreOverrideCursor();
  }
  UpdateListViewStatus();
}

// Collects the syslog rows under the selected node first; a branch with none asks nothing. The
// question names one message for a message node, and the whole branch otherwise.
void frmServer::DeleteTreeBranch() {
  QStandardItem* node = SelectedNode();
  if (!node) return;
  const std::vector<CollectedRow> rows = session_.CollectBranchRows(node);
  if (!rows.empty()) {
    const bool message = ConsolidatedTree::IsMessageNode(node);
    const QString question =
        message ? "Are you sure you want to delete the message you have selected?"
                : "Are you sure you want to delete all the messages under the tree branch you selected?";
    if (ConsoleMessage(this, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      session_.DeleteCollectedSyslogRows(rows);
      QApplication::restoreOverrideCursor();
    }
  }
  UpdateListViewStatus();
}

// Tab 0 clears NetBIOS messages, and any other tab, the tree included, clears syslog messages. The
// filter check comes first, as in DeleteMessages.
void frmServer::ClearAllMessages() {
  if (mnuEdit_Filter_->text() == "&Remove Filter") {
    ConsoleMessage(this, QMessageBox::Warning, "You cannot delete messages while a filter is active.");
    return;
  }
  if (tabMessageTypes_->currentIndex() == 0) {
    if (ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to erase all of the NetBIOS messages received?",
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    session_.ClearNetBiosMessages();
  } else {
    if (ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to erase all of the syslog messages received?",
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    session_.ClearSyslogMessages();
  }
  UpdateListViewStatus();
}

// The button's tooltip records whether the next click applies or removes a filter. On a tab whose
// store is empty, the check mark is only reset to the filter's state.
void frmServer::ToggleViewFilter() {
  QAction* button = findChild<QAction*>("filter");
  const int tab = tabMessageTypes_->currentIndex();
  if ((tab == 0 && session_.NetBios().Count() == 0) || (tab == 1 && session_.Syslog().Count() == 0)) {
    button->setChecked(session_.Filter().Active);
    return;
  }
  // The dialog sets the session's filter. When it leaves a filter active, the funnel icon marks
  // the filtered tabs: both syslog tabs, or the NetBIOS tab.
  if (button->toolTip() == "Apply Filter") {
    frmFilter dialog(*this);
    dialog.exec();
    if (session_.Filter().Active) {
      button->setChecked(true);
      button->setToolTip("Remove Filter");
      mnuEdit_Filter_->setText("&Remove Filter");
      const QIcon funnel = ConsolePicture("actions/view-filter");
      if (session_.Filter().OnSyslog) {
        tabMessageTypes_->setTabIcon(1, funnel);
        tabMessageTypes_->setTabIcon(2, funnel);
      } else {
        tabMessageTypes_->setTabIcon(0, funnel);
      }
    } else {
      button->setChecked(false);
    }
    return;
  }
  // Removing a filter clears every tab icon, restores the apply tip, and asks the session to drop
  // the view filter before the list states are refreshed.
  button->setChecked(false);
  button->setToolTip("Apply Filter");
  mnuEdit_Filter_->setText("&Apply a Filter to Received Alarms");
  for (int i = 0; i < 3; ++i) tabMessageTypes_->setTabIcon(i, QIcon());
  session_.RemoveViewFilter();
  UpdateListViewStatus();
}

// InitForm runs before InitFormAsManager, and both run before the dialog is shown.
void frmServer::ShowSuppressionManager() {
  frmDropFilters dialog(*this);
  dialog.InitForm();
  dialog.InitFormAsManager();
  dialog.exec();
}

void frmServer::ShowPreferences() {
  frmPreferences dialog(*this);
  dialog.exec();
}

// Finds the computer name of the selected message or tree node. On list tabs, ViewerPane can set
// silent, which ends the call with no message. A tree computer node gives its own name, and a
// message node gives its parent's name.
void frmServer::OpenEventViewer() {
  const int tab = tabMessageTypes_->currentIndex();
  std::string name;
  bool found = false;
  if (tab == 0 || tab == 1) {
    bool silent = false;
    const PaneTarget target = ViewerPane(tab, LastClickedPane, silent);
    if (silent) return;
    QTreeView* list = target.kind == PaneKind::NetBios  ? MessageList(target.pane)
                      : target.kind == PaneKind::Syslog ? SyslogList(target.pane)
                                                        : nullptr;
    if (list) {
      const QModelIndex current = list->currentIndex();
      if (current.isValid() && list->selectionModel()->isSelected(current)) {
        const auto* model = static_cast<MessageListModel*>(list->model());
        name = model->RowAt(current.row()).texts[MessageListModel::Computer].toStdString();
        found = true;
      }
    }
  } else if (QStandardItem* node = SelectedNode()) {
    if (ConsolidatedTree::IsComputerNode(node)) name = ConsolidatedTree::NodeName(node).toStdString();
    if (ConsolidatedTree::IsMessageNode(node)) name = ConsolidatedTree::NodeName(node->parent()).toStdString();
    found = !name.empty();
  }
  if (!found) {
    ConsoleMessage(this, QMessageBox::Warning, "Please select a valid message before invoking the Event Viewer!");
    return;
  }
  // The computer name comes from a received text: it goes to the viewer as one argument,
  // and only when it can be a computer's name at all.
  std::vector<std::string> argv{(std::filesystem::path(QApplication::applicationDirPath().toStdString()) / "vardel-eventvwr").string()};
  // An empty name from a selected list row still launches the viewer, with no name argument.
  if (!name.empty()) {
    if (!IsPlausibleComputerName(name)) {
      ConsoleMessage(this, QMessageBox::Warning, "Please select a valid message before invoking the Event Viewer!");
      return;
    }
    argv.push_back(name);
  }
  StartProgram(argv);
}

// The tree tab exports the selected branch instead. An empty store on a list tab ends the call
// with no message. The proposed file name comes from the tab text: "Received Net&BIOS Messages"
// becomes "Received_NetBIOS_Messages_" plus the date and ".txt".
void frmServer::ExportAllMessages() {
  const int tab = tabMessageTypes_->currentIndex();
  if (tab == 2) return ExportTreeBranch();
  if ((tab == 0 && session_.NetBios().Count() == 0) || (tab == 1 && session_.Syslog().Count() == 0)) return;
  QString name = tabMessageTypes_->tabText(tab).remove('&');
  if (ConsoleMessage(this, QMessageBox::NoIcon, "Are you sure you want to export all " + name + " to a file?",
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString proposed = Q((session_.ProgramFolder() / (name.replace(' ', '_').toStdString() + "_" +
                                                         FormatFileDate(NowLocal()) + ".txt")).string());
  // An empty path means the save dialog was cancelled.
  const QString path = AskSaveFileName(this, proposed);
  if (path.isEmpty()) return;
  std::string error;
  if (!session_.ExportStore(tab == 1 ? MessageKind::Syslog : MessageKind::NetBios, path.toStdString(), error))
    ConsoleMessage(this, QMessageBox::Warning,
                   QStringLiteral("The following error occurred when attempting to export received %1 messages to text.  "
                                  "Error # %2")
                       .arg(tab == 1 ? "syslog" : "NetBIOS", Q(error)));
}

// Exports the selected node's branch to a dated file in the program folder, after asking first.
void frmServer::ExportTreeBranch() {
  QStandardItem* node = SelectedNode();
  if (!node) return;
  if (ConsoleMessage(this, QMessageBox::NoIcon, "Are you sure you want to export this tree branch to a file?",
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const QString proposed =
      Q((session_.ProgramFolder() / ("Consolidated_Syslog_Messages_" + FormatFileDate(NowLocal()) + ".txt")).string());
  const QString path = AskSaveFileName(this, proposed);
  if (path.isEmpty()) return;
  std::string error;
  session_.ExportBranch(node, path.toStdString(), error);
}

// Selects, in the syslog list, the row for the selected tree message. The message's grandparent
// names the event type, which EventTypeKey turns into the pane. A message whose slot is not in
// that list selects nothing.
void frmServer::SelectListItemForTreeLeaf() {
  QStandardItem* node = SelectedNode();
  if (!node || !ConsolidatedTree::IsMessageNode(node) || !node->parent() || !node->parent()->parent()) return;
  const int pane = EventTypeKey(ConsolidatedTree::NodeName(node->parent()->parent()).toStdString());
  LastClickedPane = pane + 3;
  QTreeView* list = SyslogList(pane);
  const int row = session_.SyslogList(pane).FindSlot(ConsolidatedTree::NodeTag(node));
  if (row < 0) return;
  list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Only a close by the user through the window's own control is asked about. The sizes are written
// whether the answer is yes or no.
bool frmServer::Form_QueryUnload(UnloadMode mode) {
  bool close = true;
  if (mode == UnloadMode::FormControlMenu)
    close = ConsoleMessage(this, QMessageBox::NoIcon, "Are you sure you wish to close the console?",
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  // Sizes that cannot be stored are not worth a message at close: the next start sizes
  // the window anew.
  (void)session_.WriteSizes();
  return close;
}

// closed_ makes any close after shutdown return at once. A close is treated as the user's only
// when it is spontaneous and not started by ExitByProgram.
void frmServer::closeEvent(QCloseEvent* event) {
  if (closed_) return;
  const UnloadMode mode =
      !closingByProgram_ && event->spontaneous() ? UnloadMode::FormControlMenu : UnloadMode::FormCode;
  if (!Form_QueryUnload(mode)) {
    event->ignore();
    return;
  }
  ShutdownConsole();
  event->accept();
}

// Timers, sound and tray are stopped before saving, so nothing new is handled meanwhile. Channels
// close before the backup is written. The wait box is gone before ConsoleClosed is emitted.
void frmServer::ShutdownConsole() {
  closed_ = true;
  timCheck_.stop();
  tmrResumeProcessing_.stop();
  CloseAlertSound();
  if (tray_) tray_->Shutdown();
  {
    frmSavingMessages wait(this, QStringLiteral("Saving Messages ... Please Wait"),
                           QStringLiteral("The Vardel Listener Console is saving received messages to disk.  Please wait..."));
    session_.CloseChannels();
    std::string error;
    if (!session_.SaveBackupFile(error))
      ConsoleMessage(this, QMessageBox::Warning,
                     "The following error occurred when attempting to save received messages to disk.\r\n" + Q(error));
  }
  emit ConsoleClosed();
}

}  // namespace vardel
