// The console's windows under the offscreen platform: messages on loopback reach the
// lists and the tree, and the commands act on them.
#include "console/frmServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "common/ChannelNames.h"
#include "console/ConsoleUi.h"
#include "platform/core/Text.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/registry/Registry.h"
#include "console/frmStartup.h"
#include "console/frmTrayIcon.h"
#include "tests/support/QtWindows.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// Every test shares the one application the support code makes.
QApplication& App() {
  static char name[] = "console_tests";
  return testing_support::WindowTestApp(name);
}

// Builds a syslog datagram. n sets the seconds to 10+n and the event ID to 1000+n and numbers the
// description, so n=1 gives second 11 and ID 1001, as the export test expects. The computer is
// given in lower case; the lists show it in upper case.
std::string Datagram(const std::string& alarm, const std::string& type, const std::string& computer, int n = 0,
                     const std::string& source = "Disk") {
  return "<13>Vardel Notification Engine - Alarm (" + alarm + ") tripped.  Event details follow: Application Log,3/5/2008 14:03:" +
         std::to_string(10 + n) + "," + source + "," + type + ",None," + std::to_string(1000 + n) + ",user1," + computer +
         ",<b>Description</b> " + std::to_string(n);
}

// A broadcast mail text with a chosen alarm and event type; the tests send it through a
// notifier-built mailslot.
std::string Broadcast(const std::string& alarm, const std::string& type) {
  return "Date: 05 Mar 2008 14:03:09\r\nTo: Broadcast Listeners\r\nFrom: Vardel Notification Engine <v@example.com>\r\n"
         "Subject: Alarm (" + alarm + ") tripped.  Details follow.\r\n\r\nDate/Time: 3/5/2008 2:03:09 PM\r\n"
         "Log Type: System\r\nSource: Disk\r\nType Of Event: " + type + "\r\nCategory: None\r\nEventID: 7\r\n"
         "Account: user\r\nComputer: srv9\r\nDescription: disk is full";
}

using testing_support::OnNextDialog;
using testing_support::RunUntil;

class frmServerTest : public ::testing::Test {
 protected:
  // Each port from 30000 + pid % 20000 lies between 30000 and 49999, so test processes running
  // side by side use different broadcast ports. The console's ini asks for all three tabs (7, as
  // the new-install test expects) and for syslog port 0, so the system picks a free port that Send
  // reads back through BoundPort.
  frmServerTest() {
    App();
    std::ofstream(site_.root() / "site.ini")
        << "[Network]\nBroadcastAddress=127.255.255.255\nBroadcastPort=" << 30000 + ::getpid() % 20000 << "\n";
    folder_ = testing_support::MakeTempFolder("console-window");
    std::ofstream(folder_ / "vardelconsole.ini") << "[General]\nMessageViews=7\nSyslogUDPPort=0\n";
    // Every box is recorded in boxes_. Only boxes that offer Yes count as questions: such a box
    // first runs duringQuestion_, which the exchange clears so a nested question cannot run it
    // again, then returns answer_. Every other box gets Ok.
    SetMessageBoxHandler([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
      boxes_ << text;
      if (buttons & QMessageBox::Yes) {
        // A real box runs the event loop: whatever arrives meanwhile is handled here.
        if (duringQuestion_) std::exchange(duringQuestion_, nullptr)();
        return answer_;
      }
      return QMessageBox::Ok;
    });
    // Programs are recorded instead of started, and reported as started.
    SetStartProgramHandler([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
    Start();
  }
  // Torn down in the reverse order of creation, since the icon refers to the window and the window
  // to the session. The handlers capture this fixture, so they are cleared too.
  ~frmServerTest() override {
    tray_.reset();
    server_.reset();
    session_.reset();
    SetMessageBoxHandler(nullptr);
    SetStartProgramHandler(nullptr);
    SetSaveFileHandler(nullptr);
    std::filesystem::remove_all(folder_);
  }

  // Repeats main's start-up order. The resize gives each test a known 1100 by 800 window after the
  // first showing; passing false keeps the size the first showing chose.
  void Start(bool resizeAfterShowing = true) {
    session_ = std::make_unique<ConsoleSession>(folder_);
    ASSERT_EQ(session_->OpenMailslot(), expectMailslot_);
    session_->OpenSuppressionFile();
    session_->LoadSuppressionFilters();
    server_ = std::make_unique<frmServer>(*session_);
    tray_ = std::make_unique<frmTrayIcon>(*server_);
    server_->SetTrayIcon(tray_.get());
    server_->Form_Load();
    server_->ApplyMessageViews();
    session_->ReadSettings();
    server_->LoadBackupFile();
    tray_->Initialize();
    tray_->ShowServerWindowMax();
    if (resizeAfterShowing) server_->resize(1100, 800);
  }

  void Restart(bool resizeAfterShowing = true) {
    tray_.reset();
    server_.reset();
    session_.reset();
    Start(resizeAfterShowing);
  }

  // Reads column c through the list's own model, so the texts come in the order the sorting and
  // filtering give.
  QStringList Column(QTreeView* list, int c) {
    QStringList texts;
    for (int r = 0; r < list->model()->rowCount(); ++r) texts << list->model()->index(r, c).data().toString();
    return texts;
  }

  // Clicks the middle of header section c, as a user does to sort by that column.
  void ClickHeader(QTreeView* list, int c) {
    const QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
  }

  // A fresh UDP socket sends the text to the console's bound port on loopback. Nothing is checked,
  // so a datagram the console drops leaves no trace here.
  void Send(const std::string& text) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(session_->BoundPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(sock);
  }

  // Waits for the syslog count to rise, so it suits only messages that will be stored; a
  // suppressed one would make RunUntil fail.
  void SendAndWait(const std::string& text) {
    const int before = session_->Syslog().Count();
    Send(text);
    ASSERT_TRUE(RunUntil([&] { return session_->Syslog().Count() > before; }));
  }

  /// Whether the console's mailslot can be made (another program may hold its name).
  bool expectMailslot_ = true;

  // Toolbar and menu actions are found by their object names.
  QAction* Button(const char* key) { return server_->findChild<QAction*>(key); }
  QString Panel(int i) { return server_->findChild<QLabel*>(QStringLiteral("stbMain_%1").arg(i))->text(); }

  /// Clicks the middle of a row as a user does, once the view has scrolled it into sight;
  /// a click that would land beside it fails here rather than selecting something else.
  void ClickIndex(QTreeView* view, const QModelIndex& index) {
    view->scrollTo(index);
    const QPoint point = view->visualRect(index).center();
    ASSERT_TRUE(view->viewport()->rect().contains(point) && view->indexAt(point) == index)
        << "a click at (" << point.x() << ", " << point.y() << ") of " << view->objectName().toStdString()
        << " would miss \"" << index.data().toString().toStdString() << "\"";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
  }
  void ClickRow(QTreeView* list, int row) { ClickIndex(list, list->model()->index(row, 0)); }

  /// Opens every node of the consolidated tree as a user does: each alarm clicked and '*'
  /// pressed on it. The tree's tab must be on display.
  void ExpandTree() {
    QTreeView* tree = server_->Tree();
    // The click makes each alarm the current node, and '*' asks the view to open everything under
    // it.
    for (int r = 0; r < tree->model()->rowCount(); ++r) {
      ClickIndex(tree, tree->model()->index(r, 0));
      QTest::keyClick(tree, Qt::Key_Asterisk);
    }
    // True only when every node with children is open, at every depth; it stops at the first
    // closed one. Polling gives the console time to finish any expansion it does in answer to the
    // view's signals.
    std::function<bool(const QModelIndex&)> open = [&](const QModelIndex& parent) {
      for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
        const QModelIndex child = tree->model()->index(r, 0, parent);
        if (tree->model()->hasChildren(child) && (!tree->isExpanded(child) || !open(child))) return false;
      }
      return true;
    };
    ASSERT_TRUE(RunUntil([&] { return open(QModelIndex()); })) << "the tree's nodes did not all open";
  }

  /// The consolidated tree's node at a path of rows from the top, or null.
  QStandardItem* Node(std::initializer_list<int> rows) {
    // Walks the session's tree, not the view, starting from its invisible root; any missing row
    // gives null.
    QStandardItem* node = session_->Tree().invisibleRootItem();
    for (int r : rows)
      if (!(node = node->child(r))) return nullptr;
    return node;
  }
  QString NodeText(std::initializer_list<int> rows) {
    const QStandardItem* node = Node(rows);
    return node ? node->text() : QStringLiteral("(no node there)");
  }

  /// The text of the last message box, or a note that none was shown.
  QString LastBox() const { return boxes_.isEmpty() ? QStringLiteral("(no message box was shown)") : boxes_.last(); }

  testing_support::TempSite site_;
  std::filesystem::path folder_;
  std::unique_ptr<ConsoleSession> session_;
  std::unique_ptr<frmServer> server_;
  std::unique_ptr<frmTrayIcon> tray_;
  QStringList boxes_;
  QMessageBox::StandardButton answer_ = QMessageBox::Yes;
  std::function<void()> duringQuestion_;
  std::vector<std::vector<std::string>> started_;
};

// Sends a Warning broadcast to the console's mailslot name; it lands in NetBIOS list 1 and panel 1
// counts it.
TEST_F(frmServerTest, BroadcastAndDatagramAppearWithTheirCounts) {
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  ASSERT_TRUE(engine.SendMessage(Broadcast("Disk full", "Warning")));
  ASSERT_TRUE(RunUntil([&] { return session_->NetBios().Count() == 1; }));
  EXPECT_EQ(server_->findChild<QTreeView*>("lvwMessages_1")->model()->rowCount(), 1);
  EXPECT_EQ(Panel(1), "1 NetBIOS Message(s)");

  // The two Error datagrams from srv1 fill syslog list 0 and the Information one goes elsewhere;
  // list 1, left empty, is disabled. Only the syslog events count in the tree: the alarm node
  // reads 2 events, and the computer node sits two levels down, under the type node.
  SendAndWait(Datagram("Disk full", "Error", "srv1", 1));
  SendAndWait(Datagram("Disk full", "Error", "srv1", 2));
  SendAndWait(Datagram("Logon", "Information", "srv2", 3));
  QTreeView* errors = server_->findChild<QTreeView*>("lvwSyslog_0");
  EXPECT_EQ(errors->model()->rowCount(), 2);
  EXPECT_TRUE(errors->isEnabled());
  EXPECT_FALSE(server_->findChild<QTreeView*>("lvwSyslog_1")->isEnabled());
  EXPECT_EQ(errors->model()->index(0, MessageListModel::Computer).data().toString(), "SRV1");
  EXPECT_EQ(Panel(2), "3 Syslog Message(s)");
  ConsolidatedTree& tree = session_->Tree();
  ASSERT_EQ(tree.rowCount(), 2);
  EXPECT_EQ(NodeText({0}), "Disk full ( 2 Events )");
  EXPECT_EQ(NodeText({0, 0, 0}), "SRV1 ( 2 Events )");

  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  // The screenshots go to the build folder for a person to look at; only the saving is checked.
  const QString shot = QStringLiteral(VARDEL_BINARY_DIR "/console/frmServer.png");
  EXPECT_TRUE(server_->grab().save(shot));
  server_->Tabs()->setCurrentIndex(2);
  ExpandTree();
  EXPECT_TRUE(server_->grab().save(QStringLiteral(VARDEL_BINARY_DIR "/console/frmServer-tree.png")));
}

// A click on syslog list 0 records pane 3, since syslog panes are numbered 3 to 5. The first
// Delete is answered No and changes nothing. The second is answered Yes and removes one of the
// three messages from the store, the list, the tree's count and the panel.
TEST_F(frmServerTest, DeleteAndClear) {
  for (int n = 0; n < 3; ++n) SendAndWait(Datagram("A", "Error", "srv1", n));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTreeView* errors = server_->SyslogList(0);
  ClickRow(errors, 1);
  EXPECT_EQ(server_->LastClickedPane, 3);
  answer_ = QMessageBox::No;
  QTest::keyClick(errors, Qt::Key_Delete);
  EXPECT_EQ(session_->Syslog().Count(), 3);
  answer_ = QMessageBox::Yes;
  QTest::keyClick(errors, Qt::Key_Delete);
  EXPECT_TRUE(boxes_.contains("Are you sure you want to delete the messages you have selected?"));
  EXPECT_EQ(session_->Syslog().Count(), 2);
  EXPECT_EQ(errors->model()->rowCount(), 2);
  EXPECT_EQ(NodeText({0}), "A ( 2 Events )");
  EXPECT_EQ(Panel(2), "2 Syslog Message(s)");
  // Clear empties the store and the tree and disables the list, which is now empty.
  Button("clear")->trigger();
  EXPECT_EQ(session_->Syslog().Count(), 0);
  EXPECT_EQ(session_->Tree().rowCount(), 0);
  EXPECT_FALSE(errors->isEnabled());
  EXPECT_EQ(Panel(2), "0 Syslog Message(s)");
}

// The view filter is set in its dialog: filter 4 on, text SRV2, applied. Only srv2's row stays
// listed while both messages stay stored, and the filter's menu item and button switch to removing
// it.
TEST_F(frmServerTest, ViewFilterHidesAndRefusesDeleting) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("B", "Error", "srv2", 2));
  server_->Tabs()->setCurrentIndex(1);
  OnNextDialog([](QWidget* dialog) {
    dialog->findChild<QCheckBox*>("chkFilterOn_4")->setChecked(true);
    dialog->findChild<QComboBox*>("cmbFilterText_4")->setCurrentText("SRV2");
    dialog->findChild<QPushButton*>("cmdApply")->click();
  });
  Button("filter")->trigger();
  EXPECT_TRUE(session_->Filter().Active);
  EXPECT_EQ(server_->SyslogList(0)->model()->rowCount(), 1);
  EXPECT_EQ(server_->FilterMenuItem()->text(), "&Remove Filter");
  EXPECT_EQ(Button("filter")->toolTip(), "Remove Filter");
  // While a filter is active, Clear is refused with a box and the store keeps both messages.
  Button("clear")->trigger();
  EXPECT_EQ(LastBox(), "You cannot delete messages while a filter is active.");
  EXPECT_EQ(session_->Syslog().Count(), 2);
  Button("filter")->trigger();
  EXPECT_FALSE(session_->Filter().Active);
  EXPECT_EQ(server_->SyslogList(0)->model()->rowCount(), 2);
  EXPECT_EQ(server_->FilterMenuItem()->text(), "&Apply a Filter to Received Alarms");
}

// The manager opens with Edit disabled because no filter exists yet. Add opens the editor, OK
// saves a filter for srv7, and Cancel closes the manager; the saved file then holds exactly one
// filter slot.
TEST_F(frmServerTest, SuppressionFilterMadeInTheManagerDropsMessages) {
  OnNextDialog([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Manage Suppression Filters");
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdEdit")->isEnabled());
    dialog->findChild<QPushButton*>("cmdAdd")->click();
    dialog->findChild<QLineEdit*>("txtFilterName")->setText("Noisy");
    dialog->findChild<QLineEdit*>("txtComputer")->setText("srv7");
    dialog->findChild<QPushButton*>("cmdOK")->click();
    dialog->findChild<QPushButton*>("cmdCancel")->click();
  });
  Button("suppression")->trigger();
  ASSERT_EQ(session_->Filters().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "SavedFilters.dat"), kFilterSlotSize);
  // The test relies on loopback delivering the two datagrams in order: once srv8's is stored,
  // srv7's has been handled, and a count of 1 shows it was dropped.
  Send(Datagram("A", "Error", "srv7", 1));
  SendAndWait(Datagram("A", "Error", "srv8", 2));
  EXPECT_EQ(session_->Syslog().Count(), 1);
}

TEST_F(frmServerTest, ExportWritesTheSyslogTab) {
  SendAndWait(Datagram("A", "Warning", "srv1", 1));
  server_->Tabs()->setCurrentIndex(1);
  QString proposed;
  const auto out = folder_ / "export.txt";
  // The handler answers the save dialog: it records the proposed name and returns a file in the
  // test folder.
  SetSaveFileHandler([&](const QString& p) {
    proposed = p;
    return QString::fromStdString(out.string());
  });
  Button("exporttext")->trigger();
  EXPECT_TRUE(proposed.contains("Received_Syslog_Messages_")) << proposed.toStdString();
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // One header line and one CRLF-ended row. The account and computer are in upper case, the
  // description is quoted, and the seconds (11) and ID (1001) come from n=1.
  EXPECT_EQ(text.str(), std::string(ConsoleSession::ExportHeader()) +
                            "\r\n03/05/2008 2:03:11 PM,A,Application,Disk,Warning,None,1001,USER1,SRV1,\"<b>Description</b> 1\"\r\n");
}

// Pausing changes the button's tip, the menu's caption and panel 3. A datagram sent meanwhile
// waits in the ring, not in the store.
TEST_F(frmServerTest, PauseHoldsDatagramsUntilResumed) {
  Button("pause")->trigger();
  EXPECT_EQ(Button("pause")->toolTip(), "Resume Message Processing");
  EXPECT_EQ(server_->findChild<QAction*>("mnuEditPause")->text(), "&Resume Message Processing");
  EXPECT_EQ(Panel(3), "Status: Message Processing Paused");
  Send(Datagram("A", "Error", "srv1", 1));
  ASSERT_TRUE(RunUntil([&] { return session_->Ring().PausedCount() == 1; }));
  EXPECT_EQ(session_->Syslog().Count(), 0);
  // Resuming handles the held datagram at once: the count is checked without waiting.
  server_->findChild<QAction*>("mnuEditPause")->trigger();
  EXPECT_EQ(session_->Syslog().Count(), 1);
  EXPECT_EQ(Panel(3), "Status: Processing Messages");
  EXPECT_EQ(Button("pause")->toolTip(), "Pause Message Processing");
}

// The console's objects are destroyed first so that its mailslot name is free for the test to
// take.
TEST_F(frmServerTest, AConsoleThatCannotReceiveBroadcastsNeverSaysItIsProcessing) {
  EXPECT_EQ(Panel(3), "Status: Processing Messages");
  tray_.reset();
  server_.reset();
  session_.reset();
  // A server of this computer that takes no broadcasts holds the console's mailslot name.
  platform::HANDLE holder = platform::CreateMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot), 0, 0);
  ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);
  expectMailslot_ = false;
  Start();
  // With no mailslot, ending a pause puts panel 3 back to Not Receiving, not to Processing.
  EXPECT_EQ(Panel(3), "Status: Not Receiving NetBIOS Messages");
  Button("pause")->trigger();
  EXPECT_EQ(Panel(3), "Status: Message Processing Paused");
  Button("pause")->trigger();
  EXPECT_EQ(Panel(3), "Status: Not Receiving NetBIOS Messages");
  // Syslog datagrams still arrive.
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  EXPECT_EQ(session_->Syslog().Count(), 1);
  platform::CloseHandle(holder);
}

TEST_F(frmServerTest, PreferencesApplyAtOnce) {
  // Binding port 0 on loopback and reading the name back finds a port that was free a moment ago;
  // the socket is closed so the console can bind that port.
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const int freePort = ntohs(address.sin_port);
  ::close(probe);

  OnNextDialog([&](QWidget* dialog) {
    auto* port = dialog->findChild<QLineEdit*>("txtSyslogUDPPort");
    // A non-numeric port is refused with a box and the dialog stays open, so the second OK applies
    // the numeric port, the '-' separator, the hidden first tab and the second date order.
    port->setText("51x");
    dialog->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(LastBox(), "You must set the UDP Port to a numeric value.");
    port->setText(QString::number(freePort));
    dialog->findChild<QLineEdit*>("txtSeperator")->setText("-");
    dialog->findChild<QCheckBox*>("chkShowTab_0")->setChecked(false);
    dialog->findChild<QRadioButton*>("optDateTime_1")->setChecked(true);
    dialog->findChild<QPushButton*>("cmdOK")->click();
  });
  Button("configure")->trigger();
  // The console rebinds at once and hides the tab, the stored tab views drop to 6, and the next
  // row's date shows the new separator and order.
  EXPECT_EQ(session_->BoundPort(), freePort);
  EXPECT_FALSE(server_->Tabs()->isTabVisible(0));
  std::int32_t views = 0;
  session_->Ini().GetIntValue("General", "MessageViews", views);
  EXPECT_EQ(views, 6);
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  EXPECT_EQ(server_->SyslogList(0)->model()->index(0, 0).data().toString(), "05-03-2008 2:03:11 PM");
}

// An srv1 Error row starts the viewer helper with SRV1 as its only argument. A Warning row whose
// computer field looks like an option and a command is refused with a box, and nothing more is
// started.
TEST_F(frmServerTest, EventViewerGetsOnlyAPlausibleComputerName) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("A", "Warning", "--help;rm", 2));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  ClickRow(server_->SyslogList(0), 0);
  Button("eventviewer")->trigger();
  ASSERT_EQ(started_.size(), 1u);
  ASSERT_EQ(started_[0].size(), 2u);
  EXPECT_TRUE(started_[0][0].ends_with("vardel-eventvwr"));
  EXPECT_EQ(started_[0][1], "SRV1");
  ClickRow(server_->SyslogList(1), 0);
  Button("eventviewer")->trigger();
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(LastBox(), "Please select a valid message before invoking the Event Viewer!");
}

// Exit from the menu closes by program, so no question is asked. The syslog messages it saves come
// back when a new session, window and icon start on the same folder.
TEST_F(frmServerTest, ClosingSavesTheSyslogMessagesForTheNextRun) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("B", "Information", "srv2", 2));
  server_->findChild<QAction*>("mnuFile_Exit")->trigger();
  EXPECT_TRUE(boxes_.isEmpty());
  tray_.reset();
  server_.reset();
  session_.reset();
  Start();
  EXPECT_EQ(session_->Syslog().Count(), 2);
  EXPECT_EQ(Panel(2), "2 Syslog Message(s)");
  EXPECT_EQ(session_->Tree().rowCount(), 2);
}

// The double-click opens the viewer on row 0, which shows the description's tags as text. Up is
// disabled on the first message; Ctrl+Down steps to the second and last one, where Down is
// disabled.
TEST_F(frmServerTest, ViewerShowsPlainTextAndSteps) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("A", "Error", "srv1", 2));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTreeView* errors = server_->SyslogList(0);
  ClickRow(errors, 0);
  OnNextDialog([](QWidget* dialog) {
    auto* text = dialog->findChild<QPlainTextEdit*>("txtMessage");
    EXPECT_TRUE(text->toPlainText().contains("<b>Description</b> 1"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdUp")->isEnabled());
    QTest::keyClick(text, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(text->toPlainText().contains("<b>Description</b> 2"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdDown")->isEnabled());
    dialog->findChild<QPushButton*>("cmdExit")->click();
  });
  QTest::mouseDClick(errors->viewport(), Qt::LeftButton, {}, errors->visualRect(errors->model()->index(0, 0)).center());
  EXPECT_EQ(server_->LastClickedPane, 3);
}

// While the window is hidden, a new message makes the icon flash. Showing the window stops the
// flash and resets the frame to 2, and messages that arrive while the window is shown do not flash
// it.
TEST_F(frmServerTest, TrayIconFlashesWhileTheWindowIsHidden) {
  server_->hide();
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  EXPECT_TRUE(tray_->Flashing());
  tray_->ShowServerWindow();
  EXPECT_TRUE(server_->isVisible());
  EXPECT_FALSE(tray_->Flashing());
  EXPECT_EQ(tray_->FlashFrame(), 2);
  SendAndWait(Datagram("A", "Error", "srv1", 2));
  EXPECT_FALSE(tray_->Flashing());
  // The sound item flips the setting and its check mark.
  QAction* sound = tray_->PopUpMenu().findChild<QAction*>("mnuPop_1");
  const bool before = session_->SoundEnabled;
  // The sound item flips the session's setting, shows it in the check mark and writes it to
  // SoundOn as 1 or 0.
  sound->trigger();
  EXPECT_NE(session_->SoundEnabled, before);
  EXPECT_EQ(sound->isChecked(), session_->SoundEnabled);
  std::int32_t written = -1;
  session_->Ini().GetIntValue("General", "SoundOn", written);
  EXPECT_EQ(written, session_->SoundEnabled ? 1 : 0);
}

TEST_F(frmServerTest, AboutBoxNamesVersionUserAndComputer) {
  // The computer label shows the name the test platform reports, and the year placeholder in the
  // notice has been replaced.
  frmStartup about(server_.get());
  EXPECT_TRUE(about.findChild<QLabel*>("lblVersion")->text().startsWith("Version:  1.0."));
  EXPECT_EQ(about.findChild<QLabel*>("lblStartupInfo_1")->text(), "Computer: VARDELHOST");
  EXPECT_TRUE(about.findChild<QLabel*>("lblStartupInfo_0")->text().startsWith("Username: "));
  EXPECT_FALSE(about.findChild<QLabel*>("lblNotice")->text().contains("XXXX"));
}

// Suppress in the viewer opens the filter editor filled from the message: the name is made from
// the source and event ID (Disk_1001 for n=1) and the Warning type is checked. OK saves the
// filter, Cancel closes the manager and Exit closes the viewer.
TEST_F(frmServerTest, QuickAddFromTheViewerSuppressesTheEvent) {
  SendAndWait(Datagram("A", "Warning", "srv1", 1));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  ClickRow(server_->SyslogList(1), 0);
  bool sawEditor = false;
  OnNextDialog([&](QWidget* viewer) {
    OnNextDialog([&](QWidget* filters) {
      sawEditor = filters->windowTitle() == "Create/Edit A Suppression Filter";
      EXPECT_EQ(filters->findChild<QLineEdit*>("txtFilterName")->text(), "Disk_1001");
      EXPECT_TRUE(filters->findChild<QCheckBox*>("chkType_1")->isChecked());
      filters->findChild<QPushButton*>("cmdOK")->click();
      filters->findChild<QPushButton*>("cmdCancel")->click();
    });
    viewer->findChild<QPushButton*>("cmdSuppress")->click();
    viewer->findChild<QPushButton*>("cmdExit")->click();
  });
  Button("view")->trigger();
  EXPECT_TRUE(sawEditor);
  ASSERT_EQ(session_->Filters().size(), 1u);
  // srv2's datagram with n=1 has the same source and ID, so it is dropped; the n=2 one has ID 1002
  // and is stored. The count is the first message plus this one: 2.
  Send(Datagram("A", "Warning", "srv2", 1));
  SendAndWait(Datagram("A", "Warning", "srv2", 2));
  EXPECT_EQ(session_->Syslog().Count(), 2);
}

// Reset in the preferences zeroes the remembered width and column widths and writes ColWidth1 as
// 0. The columns go back to their shares: column 0 takes 23% of the viewport, within a pixel.
TEST_F(frmServerTest, ResetForgetsTheRememberedSizes) {
  session_->ColumnWidths = {3000, 3000, 3000, 3000, 3000};
  session_->RememberedWidth = 9000;
  OnNextDialog([](QWidget* dialog) {
    dialog->findChild<QPushButton*>("cmdReset")->click();
    dialog->findChild<QPushButton*>("cmdCancel")->click();
  });
  Button("configure")->trigger();
  EXPECT_EQ(session_->RememberedWidth, 0);
  EXPECT_EQ(session_->ColumnWidths[0], 0);
  std::int32_t width = -1;
  session_->Ini().GetIntValue("General", "ColWidth1", width);
  EXPECT_EQ(width, 0);
  QTreeView* list = server_->SyslogList(0);
  EXPECT_NEAR(list->columnWidth(0), list->viewport()->width() * 23 / 100, 1);
}

// The datagrams with n = 5, 1 and 3 carry seconds 15, 11 and 13. The first click on a header sorts
// descending and the second ascending. The date column sorts by its key, so the alarms read B
// (15), C (13), A (11).
TEST_F(frmServerTest, HeaderClicksSortInTurnAndDateSortsByItsKey) {
  SendAndWait(Datagram("B", "Error", "srv1", 5));
  SendAndWait(Datagram("A", "Error", "srv2", 1));
  SendAndWait(Datagram("C", "Error", "srv3", 3));
  QTreeView* errors = server_->SyslogList(0);
  auto column = [&](int c) {
    QStringList texts;
    for (int r = 0; r < errors->model()->rowCount(); ++r) texts << errors->model()->index(r, c).data().toString();
    return texts;
  };
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  const QHeaderView* header = errors->header();
  const auto click = [&](int c) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
  };
  click(MessageListModel::Alarm);
  EXPECT_EQ(column(MessageListModel::Alarm), (QStringList{"C", "B", "A"}));
  click(MessageListModel::Alarm);
  EXPECT_EQ(column(MessageListModel::Alarm), (QStringList{"A", "B", "C"}));
  click(MessageListModel::DateLogged);
  EXPECT_EQ(column(MessageListModel::Alarm), (QStringList{"B", "C", "A"}));
}

TEST_F(frmServerTest, HelpOpensItsPageThroughTheDefaultBrowsersCommand) {
  // The help page is a file named after the topic, in help/VardelConsole.CHM. The registry's http
  // entry gives the command, and its %1 becomes the page's file URL.
  std::filesystem::create_directories(folder_ / "help" / "VardelConsole.CHM");
  std::ofstream(folder_ / "help" / "VardelConsole.CHM" / "10.html") << "<p>help</p>";
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "",
                                 "xdg-open \"%1\""),
            0);
  Button("help")->trigger();
  ASSERT_EQ(started_.size(), 1u);
  ASSERT_EQ(started_[0].size(), 2u);
  EXPECT_EQ(started_[0][0], "xdg-open");
  EXPECT_EQ(started_[0][1], "file://" + (folder_ / "help" / "VardelConsole.CHM" / "10.html").string());
}

// With No, the question keeps the window open, yet the remembered sizes are still written:
// ColWidth3 holds the third width and CPWidth the outer width. A close by program asks nothing and
// is allowed.
TEST_F(frmServerTest, NoToTheClosingQuestionKeepsTheWindowAndWritesTheSizes) {
  session_->ColumnWidths = {1500, 1500, 1500, 1500, 1500};
  answer_ = QMessageBox::No;
  EXPECT_FALSE(server_->Form_QueryUnload(frmServer::UnloadMode::FormControlMenu));
  EXPECT_EQ(LastBox(), "Are you sure you wish to close the console?");
  std::int32_t width = 0;
  session_->Ini().GetIntValue("General", "ColWidth3", width);
  EXPECT_EQ(width, 1500);
  std::int32_t outer = 0;
  session_->Ini().GetIntValue("General", "CPWidth", outer);
  EXPECT_EQ(outer, session_->RememberedWidth);
  boxes_.clear();
  EXPECT_TRUE(server_->Form_QueryUnload(frmServer::UnloadMode::FormCode));
  EXPECT_TRUE(boxes_.isEmpty());
}

// Four messages: srv1 has two Errors and one Warning, and srv2 has one Error. Under alarm A, the
// Error node counts 3 and srv1's node under it counts 2.
TEST_F(frmServerTest, DeletingAComputerNodeRemovesOnlyItsMessages) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("A", "Error", "srv1", 2));
  SendAndWait(Datagram("A", "Error", "srv2", 3));
  SendAndWait(Datagram("A", "Warning", "srv1", 4));
  server_->Tabs()->setCurrentIndex(2);
  QTreeView* tree = server_->Tree();
  ExpandTree();
  ASSERT_EQ(NodeText({0, 0}), "Error ( 3 Events )");
  ASSERT_EQ(NodeText({0, 0, 0}), "SRV1 ( 2 Events )");
  // A click in the tree records pane 6. Delete on srv1's Error branch asks its own question and
  // removes just those two messages, which leaves the alarm at 2 events, one Error row for srv2
  // and one Warning row for srv1.
  ClickIndex(tree, Node({0, 0, 0})->index());
  EXPECT_EQ(server_->LastClickedPane, 6);
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_EQ(LastBox(), "Are you sure you want to delete all the messages under the tree branch you selected?");
  EXPECT_EQ(session_->Syslog().Count(), 2);
  EXPECT_EQ(NodeText({0}), "A ( 2 Events )");
  EXPECT_EQ(server_->SyslogList(0)->model()->rowCount(), 1);
  EXPECT_EQ(server_->SyslogList(1)->model()->rowCount(), 1);
}

TEST_F(frmServerTest, SoundWithoutAnAudioDeviceAndMinimizingWithoutANotificationArea) {
  // A short silent wave file: 8 kHz, 8 bits, mono, 800 samples.
  std::string wave = "RIFF";
  // Each value is written low byte first. The first length, 36+800, counts the header fields that
  // follow plus the 800 sample bytes.
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back(static_cast<char>(v >> (8 * i))); };
  auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) wave.push_back(static_cast<char>(v >> (8 * i))); };
  put32(36 + 800);
  wave += "WAVEfmt ";
  put32(16); put16(1); put16(1); put32(8000); put32(8000); put16(1); put16(8);
  wave += "data";
  put32(800);
  wave += std::string(800, '\x80');
  std::ofstream(folder_ / "sound.wav", std::ios::binary) << wave;
  // Sound is on before the messages arrive, so each one tries to play; with no audio device, both
  // are still stored.
  if (!session_->SoundEnabled) session_->SoundMode();
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("A", "Error", "srv1", 2));
  EXPECT_EQ(session_->Syslog().Count(), 2);

  // Without a notification area, minimizing must not hide the window, since nothing would then
  // bring it back.
  if (tray_->Available()) GTEST_SKIP() << "this desktop has a notification area";
  server_->showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(server_->isVisible());
}

TEST_F(frmServerTest, DeleteActsOnTheSelectedMessagesWhileOthersArriveDuringTheQuestion) {
  // B, C and D get n = 1, 2 and 3 from their letters. Sorted descending they read D, C, B, and the
  // click on row 1 selects C.
  for (const char* alarm : {"B", "C", "D"}) SendAndWait(Datagram(alarm, "Error", "srv1", alarm[0] - 'A'));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTreeView* errors = server_->SyslogList(0);
  ClickHeader(errors, MessageListModel::Alarm);
  ASSERT_EQ(Column(errors, MessageListModel::Alarm), (QStringList{"D", "C", "B"}));
  ClickRow(errors, 1);
  // Two messages sort in above the selected one while the question is open.
  duringQuestion_ = [this] {
    SendAndWait(Datagram("F", "Error", "srv1", 5));
    SendAndWait(Datagram("E", "Error", "srv1", 4));
  };
  // F and E arrive during the question and push C from row 1 down to row 3. Only C is deleted, so
  // the list reads F, E, D, B, the store keeps 4 of 5, C's alarm node is gone and E's is there.
  QTest::keyClick(errors, Qt::Key_Delete);
  EXPECT_EQ(Column(errors, MessageListModel::Alarm), (QStringList{"F", "E", "D", "B"}));
  EXPECT_EQ(session_->Syslog().Count(), 4);
  QStringList alarms;
  for (int r = 0; r < session_->Tree().rowCount(); ++r) alarms << session_->Tree().item(r)->text();
  EXPECT_FALSE(alarms.contains("C ( 1 Event )")) << alarms.join(", ").toStdString();
  EXPECT_TRUE(alarms.contains("E ( 1 Event )")) << alarms.join(", ").toStdString();
  QApplication::processEvents();
  EXPECT_TRUE(server_->grab().save(QStringLiteral(VARDEL_BINARY_DIR "/console/frmServer-delete-during-arrivals.png")));

  // The same on the NetBIOS side: a broadcast arriving during the question stays.
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  ASSERT_TRUE(engine.SendMessage(Broadcast("First", "Error")));
  ASSERT_TRUE(RunUntil([&] { return session_->NetBios().Count() == 1; }));
  server_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  QTreeView* critical = server_->MessageList(0);
  ClickHeader(critical, MessageListModel::Alarm);
  ClickRow(critical, 0);
  // Second arrives during the question while First is selected; the delete takes First, and Second
  // stays.
  duringQuestion_ = [&] {
    ASSERT_TRUE(engine.SendMessage(Broadcast("Second", "Error")));
    ASSERT_TRUE(RunUntil([&] { return session_->NetBios().Count() == 2; }));
  };
  QTest::keyClick(critical, Qt::Key_Delete);
  EXPECT_EQ(Column(critical, MessageListModel::Alarm), (QStringList{"Second"}));
}

TEST_F(frmServerTest, TheLoadingBoxShowsBeforeTheWindowDoes) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  // Exit saves the message to the backup file. The new session and window are made without the
  // start-up steps, so the window stays hidden.
  server_->findChild<QAction*>("mnuFile_Exit")->trigger();
  tray_.reset();
  server_.reset();
  session_.reset();
  session_ = std::make_unique<ConsoleSession>(folder_);
  server_ = std::make_unique<frmServer>(*session_);
  ASSERT_FALSE(server_->isVisible());
  QString shown;
  // Runs while the file is read: the load lets window events run after every record.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "frmSavingMessages" && w->isVisible()) shown = w->windowTitle();
  });
  // The zero timer fires inside the load and records the wait box's title if the box is showing
  // then.
  server_->LoadBackupFile();
  EXPECT_EQ(shown, "Loading Messages ... Please Wait");
  EXPECT_EQ(session_->Syslog().Count(), 1);
}

TEST_F(frmServerTest, PreferencesOnANewInstallKeepEveryTabShown) {
  // An ini without MessageViews, as on a new install, shows all three tabs. The preferences dialog
  // shows all three checked, and OK keeps them shown and writes 7.
  std::ofstream(folder_ / "vardelconsole.ini", std::ios::trunc) << "[General]\nSyslogUDPPort=0\n";
  Restart();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(server_->Tabs()->isTabVisible(i));
  bool checked[3] = {};
  OnNextDialog([&](QWidget* dialog) {
    for (int i = 0; i < 3; ++i) checked[i] = dialog->findChild<QCheckBox*>(QStringLiteral("chkShowTab_%1").arg(i))->isChecked();
    dialog->findChild<QPushButton*>("cmdOK")->click();
  });
  Button("configure")->trigger();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(checked[i]) << "tab " << i;
    EXPECT_TRUE(server_->Tabs()->isTabVisible(i)) << "tab " << i;
  }
  std::int32_t views = 0;
  session_->Ini().GetIntValue("General", "MessageViews", views);
  EXPECT_EQ(views, 7);
}

// While the SRV2 view filter is active, a new broadcast is held back from NetBIOS list 1. Removing
// the filter lists it and brings srv1's syslog row back.
TEST_F(frmServerTest, RemovingASyslogFilterListsTheBroadcastsItHeldBack) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  SendAndWait(Datagram("B", "Error", "srv2", 2));
  server_->Tabs()->setCurrentIndex(1);
  OnNextDialog([](QWidget* dialog) {
    dialog->findChild<QCheckBox*>("chkFilterOn_4")->setChecked(true);
    dialog->findChild<QComboBox*>("cmbFilterText_4")->setCurrentText("SRV2");
    dialog->findChild<QPushButton*>("cmdApply")->click();
  });
  Button("filter")->trigger();
  ASSERT_TRUE(session_->Filter().Active);
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  ASSERT_TRUE(engine.SendMessage(Broadcast("Disk full", "Warning")));
  ASSERT_TRUE(RunUntil([&] { return session_->NetBios().Count() == 1; }));
  EXPECT_EQ(server_->MessageList(1)->model()->rowCount(), 0);
  Button("filter")->trigger();
  EXPECT_FALSE(session_->Filter().Active);
  EXPECT_EQ(server_->MessageList(1)->model()->rowCount(), 1);
  EXPECT_EQ(server_->SyslogList(0)->model()->rowCount(), 2);
}

// Row 1 holds n=2. Deleting it in the viewer shows n=3, the message below; deleting n=3, now the
// last, shows n=1 above it. One message is left.
TEST_F(frmServerTest, DeletingInTheViewerShowsANeighbour) {
  for (int n = 1; n <= 3; ++n) SendAndWait(Datagram("A", "Error", "srv1", n));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  ClickRow(server_->SyslogList(0), 1);
  QString shownAfterMiddle, shownAfterLast;
  OnNextDialog([&](QWidget* viewer) {
    auto* text = viewer->findChild<QPlainTextEdit*>("txtMessage");
    viewer->findChild<QPushButton*>("cmdDelete")->click();
    shownAfterMiddle = text->toPlainText();
    viewer->findChild<QPushButton*>("cmdDelete")->click();
    shownAfterLast = text->toPlainText();
    viewer->findChild<QPushButton*>("cmdExit")->click();
  });
  Button("view")->trigger();
  // The middle message gives way to the one below it; the last one to the one above.
  EXPECT_TRUE(shownAfterMiddle.contains("<b>Description</b> 3")) << shownAfterMiddle.toStdString();
  EXPECT_TRUE(shownAfterLast.contains("<b>Description</b> 1")) << shownAfterLast.toStdString();
  EXPECT_EQ(session_->Syslog().Count(), 1);
}

TEST_F(frmServerTest, QuickAddKeepsAThirtyCharacterSource) {
  // A source of 30 S's reaches the editor whole and is kept in the filter, trailing blanks aside.
  // The n=2 datagram, with source Disk, does not match, so the count is 2.
  const std::string source(30, 'S');
  SendAndWait(Datagram("A", "Warning", "srv1", 1, source));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  ClickRow(server_->SyslogList(1), 0);
  QString offered;
  OnNextDialog([&](QWidget* viewer) {
    OnNextDialog([&](QWidget* filters) {
      offered = filters->findChild<QLineEdit*>("txtSource")->text();
      filters->findChild<QPushButton*>("cmdOK")->click();
      filters->findChild<QPushButton*>("cmdCancel")->click();
    });
    viewer->findChild<QPushButton*>("cmdSuppress")->click();
    viewer->findChild<QPushButton*>("cmdExit")->click();
  });
  Button("view")->trigger();
  EXPECT_EQ(offered.toStdString(), source);
  ASSERT_EQ(session_->Filters().size(), 1u);
  EXPECT_EQ(platform::TrimBlanks(session_->Filters()[0].Source), source);
  Send(Datagram("A", "Warning", "srv2", 1, source));
  SendAndWait(Datagram("A", "Warning", "srv2", 2));
  EXPECT_EQ(session_->Syslog().Count(), 2);
}

TEST_F(frmServerTest, ARememberedWidthOfZeroHidesItsColumnOnResize) {
  // A zero in the second remembered width hides the Alarm column of all six lists on resize; 1500
  // for LogType gives 1500 / 15 = 100 pixels.
  session_->ColumnWidths = {1500, 0, 1500, 1500, 1500};
  server_->resize(1000, 700);
  QApplication::processEvents();
  for (int pane = 0; pane < 3; ++pane)
    for (QTreeView* list : {server_->MessageList(pane), server_->SyslogList(pane)}) {
      EXPECT_EQ(list->columnWidth(MessageListModel::Alarm), 0) << list->objectName().toStdString();
      EXPECT_EQ(list->columnWidth(MessageListModel::LogType), 100) << list->objectName().toStdString();
    }
}

TEST_F(frmServerTest, FirstStartOpensWhereListsColumnsAndStatusBarFit) {
  std::ofstream(folder_ / "vardelconsole.ini", std::ios::trunc) << "[General]\nMessageViews=7\nSyslogUDPPort=0\n";
  // Restarting without the fixture's resize keeps the size the first showing chose from
  // FirstStartSize.
  Restart(false);
  // A window manager may maximize the window or not: its normal size must fit either way.
  const QSize normal = server_->isMaximized() ? server_->normalGeometry().size() : server_->size();
  // The normal size holds the status bar, is at least 1024 by 768 (or the whole free screen, if
  // that is smaller) and never exceeds the free screen.
  EXPECT_GE(normal.width(), server_->statusBar()->sizeHint().width());
  const QSize screen = server_->screen()->availableGeometry().size();
  EXPECT_GE(normal.width(), std::min(1024, screen.width()));
  EXPECT_GE(normal.height(), std::min(768, screen.height()));
  EXPECT_LE(normal.width(), screen.width());
  EXPECT_LE(normal.height(), screen.height());
}

TEST_F(frmServerTest, EveryListTakesItsColumnSharesAfterTheWindowGrows) {
  // The fixture grew the window while the NetBIOS tab was on display.
  for (int tab : {1, 0}) {
    // Tab 1 was hidden when the window grew, so its lists are checked first, once it is shown. In
    // each viewport, column 0 takes 23% and column 4 takes 15%, within a pixel.
    server_->Tabs()->setCurrentIndex(tab);
    QApplication::processEvents();
    for (int pane = 0; pane < 3; ++pane) {
      QTreeView* list = tab == 1 ? server_->SyslogList(pane) : server_->MessageList(pane);
      EXPECT_NEAR(list->columnWidth(0), list->viewport()->width() * 23 / 100, 1) << list->objectName().toStdString();
      EXPECT_NEAR(list->columnWidth(4), list->viewport()->width() * 15 / 100, 1) << list->objectName().toStdString();
    }
  }
}

TEST_F(frmServerTest, HeadersShowTheSortArrowOfTheirOrder) {
  SendAndWait(Datagram("B", "Error", "srv1", 5));
  SendAndWait(Datagram("A", "Error", "srv2", 1));
  server_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTreeView* errors = server_->SyslogList(0);
  // The headers show the sort arrow from the start. The first click on Alarm shows it descending
  // and the second ascending, with A above B.
  EXPECT_TRUE(errors->header()->isSortIndicatorShown());
  ClickHeader(errors, MessageListModel::Alarm);
  EXPECT_EQ(errors->header()->sortIndicatorSection(), MessageListModel::Alarm);
  EXPECT_EQ(errors->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(errors, MessageListModel::Alarm);
  EXPECT_EQ(errors->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Column(errors, MessageListModel::Alarm), (QStringList{"A", "B"}));
}

TEST_F(frmServerTest, RowAndTreeIconsAreMadeOnce) {
  SendAndWait(Datagram("A", "Error", "srv1", 1));
  // The row's icon gives the same cache key on every read, and it matches the error type icon's
  // key. Tree icon 13 shares that key, and tree icon 19 gives the same key on both calls.
  const QModelIndex row = server_->SyslogList(0)->model()->index(0, 0);
  const auto first = row.data(Qt::DecorationRole).value<QIcon>().cacheKey();
  EXPECT_EQ(row.data(Qt::DecorationRole).value<QIcon>().cacheKey(), first);
  EXPECT_EQ(TypeIcon("error").cacheKey(), first);
  EXPECT_EQ(TreeIcon(19).cacheKey(), TreeIcon(19).cacheKey());
  EXPECT_EQ(TreeIcon(13).cacheKey(), first);
}

}  // namespace
}  // namespace vardel
