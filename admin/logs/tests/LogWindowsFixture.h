// What the watched-log window tests share: an installed site with a Windows Server 2003
// computer (OLDSRV, classic logs) and a Windows Server 2012 R2 computer (FILESRV) holding
// a copied Security.evtx, the main window on domain CORP, the network-administration
// control and the Vista reader created, and grabs of windows for the screenshots folder.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "admin/frmVDMain.h"
#include "admin/tests/AdminTestSupport.h"
#include "platform/com/Com.h"
#include "tests/support/SampleLogs.h"

namespace vardel::admin_testing {

/// True when wide is shown at least half as wide again as narrow: the side of a pick
/// tab that the user works in.
inline bool Wider(const QWidget* wide, const QWidget* narrow) { return wide->width() * 2 > narrow->width() * 3; }

/// Moves the pointer over a list (at a point of its viewport, its middle when none is
/// given) as the user does, and lets the layout follow.
inline void MoveOver(QAbstractItemView* list, QPoint at = {}) {
  QTest::mouseMove(list->viewport(), at.isNull() ? list->viewport()->rect().center() : at);
  QApplication::processEvents();
}

class LogWindowsTest : public AdminFixture {
 protected:
  LogWindowsTest() {
    Site({"computer", "add", "OLDSRV", "--version", "5.2", "--product", "Windows Server 2003", "--domain", "CORP",
          "--address", "127.0.0.2"});
    Site({"computer", "add", "FILESRV", "--version", "6.3", "--product", "Windows Server 2012 R2", "--domain", "CORP",
          "--address", "127.0.0.4"});
    haveSample_ = testing_support::CopySampleLog(site_.root(), "evtx/omerbenamram-evtx/new-user-security.evtx", "FILESRV",
                                                 "Security.evtx");
    for (int i = 0; i < 3; ++i)
      Site({"log", "write", "OLDSRV", "System", "--source", "Disk", "--type", "2", "--event-id", "51", "x"});
    EXPECT_TRUE(platform::SUCCEEDED(platform::CreateObject("VBNETAPILib.VBNetAPI", &NetApiControl)));
    EXPECT_TRUE(platform::SUCCEEDED(platform::CreateObject("VardelChannels.WinEVTReader", &ChannelReader)));
    IsVistaHost = true;
    EXPECT_EQ(ConfigConnection->Execute("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient, "
                                        "SyslogServer) VALUES ('Ops', 17, 'ops@example.org', '127.0.0.1')"),
              platform::ado::S_OK);
    window_ = std::make_unique<frmVDMain>();
    SetMainWindow(window_.get());
    window_->Form_Load();
    window_->tmrUpgradeCheck().stop();
    window_->lstDomain()->clear();
    window_->lstDomain()->addItems({"CORP"});
    window_->lstDomain()->setCurrentIndex(0);
  }
  ~LogWindowsTest() override {
    SetMainWindow(nullptr);
    window_.reset();
    NetApiControl = {};
    ChannelReader = {};
    LastEditedItem.clear();
    LastEditedSubItem.clear();
  }

  int Site(std::vector<std::string> words) const {
    words.insert(words.begin(), {kBin + "/vardel-site", "--site", site_.root().string()});
    return RunAndWait(words);
  }

  /// What the site tool prints.
  std::string SiteOutput(const std::string& arguments) const {
    std::string out;
    const std::string command = "'" + kBin + "/vardel-site' --site '" + site_.root().string() + "' " + arguments;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }

  /// Selects the row of a main-window list showing computer and log.
  void SelectLog(const QString& computer, const QString& log) {
    window_->FillWatchedLogList(window_->lvwComputers(), false);
    QTreeWidget* list = window_->lvwComputers();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == computer && list->topLevelItem(i)->text(1) == log) {
        list->clearSelection();
        list->setCurrentItem(list->topLevelItem(i), 0, QItemSelectionModel::Select);
        return;
      }
    ADD_FAILURE() << "no row " << computer.toStdString() << " / " << log.toStdString();
  }

  static void Screenshot(QWidget* window, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(VARDEL_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    // Lists lay their items out on the next turn of the event loop.
    QApplication::processEvents();
    window->grab().save(QString::fromStdString((folder / (name + ".png")).string()));
  }

  template <typename T>
  static T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  /// Selects the top-level item of list whose first column is text (and whose second
  /// column is second, when given).
  static bool Pick(QTreeWidget* list, const QString& text, const QString& second = {}) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == text && (second.isEmpty() || list->topLevelItem(i)->text(1) == second)) {
        list->clearSelection();
        list->topLevelItem(i)->setSelected(true);
        list->setCurrentItem(list->topLevelItem(i));
        return true;
      }
    return false;
  }

  std::unique_ptr<frmVDMain> window_;
  bool haveSample_ = false;
};

}  // namespace vardel::admin_testing
