// The configuration program's windows on a real X server (Xvfb, started by this test
// program): each opens at its size within the screen with no text, header or button cut,
// and a screenshot of each is saved in the build folder (screenshots/x11) as the X server
// shows it.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "admin/AdminHelp.h"
#include "admin/DomainLists.h"
#include "admin/frmControlService.h"
#include "admin/frmPreferences.h"
#include "admin/frmServiceAccount.h"
#include "admin/frmSyslogDevice.h"
#include "admin/frmVDMain.h"
#include "admin/logs/frmAuditPolicy.h"
#include "admin/logs/frmLogSettings.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "platform/core/Site.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using admin_testing::AdminFixture;
using admin_testing::OnNextDialog;
using admin_testing::RunUntil;

/// The X server this program runs its windows on: Xvfb on a display it chose itself, one
/// screen of 1600 x 1000, no network listener. Ends with the program.
class VirtualScreen {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    // Xvfb writes its display number once it accepts clients; an Xvfb that cannot start
    // closes the pipe without a word.
    char number[16] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
      const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
      if (n <= 0 || number[got + static_cast<std::size_t>(n) - 1] == '\n') {
        if (n > 0) got += static_cast<std::size_t>(n);
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    if (got == 0) {
      Stop();
      return false;
    }
    display_ = ":" + std::string(number, got - (number[got - 1] == '\n' ? 1 : 0));
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool& OnRealScreen() {
  static bool real = false;
  return real;
}

/// Visible labels, buttons and check boxes of window narrower than their text needs, and
/// word-wrapped labels too low for their lines: what a user would see cut.
QStringList CutTexts(QWidget* window) {
  QStringList cut;
  auto textWidth = [](const QWidget* widget, const QString& text) {
    return widget->fontMetrics().boundingRect(QRect(), Qt::TextShowMnemonic, text).width();
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || widget->width() == 0) continue;
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
      const QRect room = label->contentsRect();
      if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                            : room.width() < textWidth(label, label->text()))
        cut << label->objectName() + " \"" + label->text() + "\"";
    } else if (auto* push = qobject_cast<QPushButton*>(widget); push && !push->text().isEmpty()) {
      const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
      if (push->width() < textWidth(push, push->text()) + icon + 4) cut << push->objectName() + " \"" + push->text() + "\"";
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
               button && !qobject_cast<QToolButton*>(widget) && !button->text().isEmpty()) {
      if (button->width() < button->sizeHint().width()) cut << button->objectName() + " \"" + button->text() + "\"";
    }
  }
  return cut;
}

class ScreenTest : public AdminFixture {
 protected:
  void SetUp() override {
    if (!OnRealScreen())
      GTEST_SKIP() << "no X server: the Debian package xvfb is missing (scripts/setup installs it, "
                      "scripts/packages/admin.txt)";
  }

  /// Shows window at the size it opens and saves what the X server shows of it.
  void Shoot(QWidget& window, const QString& name) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window.frameGeometry().width(), screen.width()) << name.toStdString();
    EXPECT_LE(window.frameGeometry().height(), screen.height()) << name.toStdString();
    EXPECT_EQ(CutTexts(&window), QStringList{}) << name.toStdString();
    // Apart from the offscreen grabs of the other window tests.
    const QString folder = QStringLiteral(VARDEL_BINARY_DIR "/screenshots/x11");
    fs::create_directories(folder.toStdString());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
    EXPECT_EQ(shot.size(), window.size()) << name.toStdString();
    EXPECT_TRUE(shot.save(folder + "/" + name + ".png")) << name.toStdString();
  }
};

TEST_F(ScreenTest, TheMainWindowOpensWithEveryHeaderAndToolbarButtonInSight) {
  frmVDMain window;
  SetMainWindow(&window);
  window.lstDomain()->addItem("CORP");
  for (const char* computer : {"FILESRV", "MAILSRV", "WEB01"}) {
    const platform::ado::Value row[] = {platform::ado::Value(std::string(computer) + "1"), platform::ado::Value("CORP"),
                                        platform::ado::Value(computer), platform::ado::Value(1),
                                        platform::ado::Value(false)};
    ASSERT_EQ(ConfigConnection->Execute("INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType, "
                                        "DeleteMe) VALUES (?, ?, ?, ?, ?)",
                                        row),
              platform::S_OK);
  }
  window.InitActiveTab();
  Shoot(window, "frmVDMain");
  // Centred on the screen, so that the dialogs it owns before it shows stand there too.
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((window.geometry().center() - centre).manhattanLength(), 4);

  // Every header shows its whole text, the sort arrow's room included.
  QHeaderView* header = window.lvwComputers()->header();
  for (int c = 0; c < 6; ++c)
    EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << header->model()->headerData(c, Qt::Horizontal).toString().toStdString();
  EXPECT_GE(window.lvwComputers()->viewport()->width(), header->length()) << "no column is scrolled out of sight";
  // The toolbar shows every button: no overflow strip.
  auto* more = window.tbrMain()->findChild<QToolButton*>("qt_toolbar_ext_button");
  EXPECT_TRUE(!more || !more->isVisible()) << "the toolbar overflows";
  for (int i = 1; i <= 33; ++i)
    if (QAction* button = window.ToolbarButton(i)) {
      QWidget* face = window.tbrMain()->widgetForAction(button);
      ASSERT_NE(face, nullptr) << i;
      EXPECT_TRUE(face->isVisible()) << i;
      EXPECT_LE(face->geometry().right(), window.tbrMain()->width()) << i;
    }
  // The domain box stays clear of the tab strip's button and inside the window.
  QWidget* client = window.centralWidget();
  EXPECT_LE(window.lstDomain()->geometry().right(), client->width());
  EXPECT_FALSE(window.lstDomain()->geometry().intersects(client->findChild<QPushButton*>("cmdRapidConfig")->geometry()));
  SetMainWindow(nullptr);
}

TEST_F(ScreenTest, TheMainWindowReopensAtTheSizeTheUserLeftItAt) {
  QSize left;
  {
    frmVDMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(1200, 800);
    QApplication::processEvents();
    left = window.size();
    window.close();
  }
  frmVDMain again;
  EXPECT_EQ(again.size(), left);
}

TEST_F(ScreenTest, PreferencesShowEveryPageWhole) {
  Settings settings(RegistryAccess);
  settings.Write("UseOperationHours", RegValue(1));
  settings.Write("UseFloodControl", RegValue(1));
  settings.Write("PingTest", RegValue(1));
  frmPreferences dialog;
  auto* tabs = dialog.findChild<QTabWidget*>("tabMain");
  ASSERT_NE(tabs, nullptr);
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    Shoot(dialog, QStringLiteral("frmPreferences-%1").arg(page));
  }
}

TEST_F(ScreenTest, TheServiceAndDeviceDialogsShowWhole) {
  {
    frmControlService dialog;
    dialog.StartAction = true;
    dialog.InitForm();
    Shoot(dialog, "frmControlService");
  }
  {
    // This computer has no accounts to list: the message comes once the dialog is on the
    // screen, centred over it, not at the screen's corner before the dialog shows.
    Settings(RegistryAccess).Write("ManagingADomain", RegValue(0));
    frmServiceAccount* shown = nullptr;
    QStringList overTheDialog;
    SetMessageBoxHandler([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      if (shown && shown->isVisible() && MessageBoxOwner(shown) == shown) overTheDialog << text;
      boxes << text;
      return QMessageBox::Ok;
    });
    frmServiceAccount dialog;
    shown = &dialog;
    EXPECT_TRUE(boxes.isEmpty()) << "nothing before the dialog shows";
    Shoot(dialog, "frmServiceAccount");
    ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes[0].startsWith("No accounts were found."));
    EXPECT_EQ(overTheDialog, boxes);
  }
  {
    frmSyslogDevice dialog;
    bool adding = true;
    dialog.InitForm(adding);
    Shoot(dialog, "frmSyslogDevice");
  }
}

// A name that no computer can have is refused in words that name it and say why, by
// each window a computer's name reaches, over the window it speaks for.
TEST_F(ScreenTest, ANameNoComputerCanHaveIsRefusedInAMessageThatShowsWhole) {
  SetMessageBoxHandler(nullptr);
  const std::string name = "../x";
  QStringList texts;
  // Shoots the next message box once it is open, then presses its OK.
  const auto shootNextBox = [&](const QString& shot) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer, shot] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      timer->stop();
      timer->deleteLater();
      Shoot(*box, shot);
      texts << box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    timer->start();
  };
  {
    shootNextBox("refused-name-frmLogSettings");
    frmLogSettings dialog(QString::fromStdString(name));
    EXPECT_FALSE(dialog.InitForm());
  }
  {
    shootNextBox("refused-name-frmAuditPolicy");
    frmAuditPolicy dialog("CORP", QString::fromStdString(name));
    EXPECT_FALSE(dialog.InitForm());
  }
  QComboBox lstDomain;
  OnNextDialog([&](QWidget* form) {
    auto* txtComputer = form->findChild<QLineEdit*>("txtComputer");
    ASSERT_NE(txtComputer, nullptr);
    QTest::keyClicks(form->findChild<QLineEdit*>("txtDomain"), "BRANCH");
    txtComputer->setFocus();
    QApplication::clipboard()->setText(QString::fromStdString(name));
    QTest::keyClick(txtComputer, Qt::Key_V, Qt::ControlModifier);
    shootNextBox("refused-name-frmCustomDomainManager");
    QTest::mouseClick(form->findChild<QPushButton*>("cmdAdd"), Qt::LeftButton);
    QTest::mouseClick(form->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
  });
  ShowCustomDomains(nullptr, &lstDomain);
  EXPECT_EQ(texts, QStringList(3, QString::fromStdString(platform::InvalidComputerNameText(name))));
}

TEST_F(ScreenTest, F1OnTheMainWindowShowsItsPageInTheHelpViewer) {
  frmVDMain window;
  window.Form_Load();
  window.tmrUpgradeCheck().stop();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  window.lvwComputers()->setFocus();
  QTest::keyClick(window.lvwComputers(), Qt::Key_F1);
  QWidget* viewer = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (viewer = window.findChild<QWidget*>("frmHelpViewer")) && viewer->isVisible(); }));
  auto* page = viewer->findChild<QTextBrowser*>("txtPage");
  EXPECT_TRUE(page->source().toLocalFile().endsWith("/10.html"));
  EXPECT_EQ(viewer->windowTitle(), "Vardel Configuration");
  Shoot(*viewer, "frmHelpViewer");
  CloseHelp();
}

}  // namespace
}  // namespace vardel

// The X server comes first: the application connects to it when it is made.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  vardel::VirtualScreen screen;
  if (screen.Start()) {
    setenv("DISPLAY", screen.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    vardel::OnRealScreen() = true;
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  int result = 0;
  {
    // Gone before the X server goes, so that the connection closes in order.
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  screen.Stop();
  return result;
}
