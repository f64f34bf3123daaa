// What the configuration program's window tests share: the offscreen application, a
// site installed by the real vardel-install with the shipped database opened as the
// program opens it, recorded message boxes and started programs, and waiting on modal
// dialogs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "admin/AdminUi.h"
#include "admin/core/modConfigDatabase.h"
#include "admin/core/modMain.h"
#include "platform/process/Process.h"
#include "platform/service/Service.h"
#include "tests/support/TempSite.h"

namespace vardel::admin_testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "admin_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

/// Runs events until done() or 20 s; the result of done() at the end.
template <typename Done>
bool RunUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

/// Acts on the next modal dialog once it is open (the dialog's exec() is running).
inline void OnNextDialog(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

inline int RunProgram(const std::vector<std::string>& argv) {
  platform::ProcessHandle process = platform::CreateProcess(argv);
  if (!process) return -1;
  platform::WaitForProcess(process, 120000);
  platform::DWORD code = 1;
  platform::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

inline const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";

/// Registers the platform's test service under name on the current site (it runs until
/// stopped); false when it could not be registered.
inline bool InstallTestService(const std::string& name, const std::filesystem::path& marker) {
  using namespace platform;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  if (!manager) return false;
  SC_HANDLE service =
      CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                    SERVICE_ERROR_NORMAL, "\"" + kBin + "/vardel-test-service\" \"" + marker.string() + "\" \"" + name + "\"");
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != 0;
}

/// Stops the service when it runs and waits until it has stopped (a failed test must
/// not leave a process behind). A service still starting refuses the stop control, so
/// the stop is asked again until it is taken.
inline void StopService(const std::string& name) {
  using namespace platform;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (SC_HANDLE service = OpenService(manager, name, SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status;
    RunUntil([&] {
      return !QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED ||
             ControlService(service, SERVICE_CONTROL_STOP, &status);
    });
    RunUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; });
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

/// A site made by vardel-install (settings, event sources, in-process servers and the
/// shipped database), the program's globals set up and its database open. Message boxes
/// are recorded and answered with answer; started programs are recorded.
class AdminFixture : public ::testing::Test {
 protected:
  AdminFixture() {
    App();
    EXPECT_EQ(RunProgram({kBin + "/vardel-install", "--site", site_.root().string(), "--domain", "CORP"}), 0);
    programFolder_ = site_.root() / "admin";
    std::filesystem::create_directories(programFolder_);
    // The help pages the build made, as they sit beside the program.
    std::filesystem::create_directory_symlink(kBin + "/help", programFolder_ / "help");
    SetProgramFolder(programFolder_);
    SetMessageBoxHandler([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
      boxes << text;
      if (buttons & QMessageBox::Yes) return answer;
      return QMessageBox::Ok;
    });
    SetStartProgramHandler([this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return true;
    });
    InitGlobals();
    OpenConfigDatabase();
  }
  ~AdminFixture() override {
    SharedRecordset.reset();
    ConfigConnection.reset();
    SetMessageBoxHandler(nullptr);
    SetStartProgramHandler(nullptr);
  }

  testing_support::TempSite site_;
  std::filesystem::path programFolder_;
  QStringList boxes;
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  std::vector<std::vector<std::string>> started;
};

}  // namespace vardel::admin_testing
