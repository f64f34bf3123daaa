// What the configuration program's window tests share: the offscreen application, a
// site installed by the real vardel-install with the shipped database opened as the
// program opens it, recorded message boxes and started programs, and waiting on modal
// dialogs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/AdminUi.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/modMain.h"
#include "config/RegValue.h"
#include "config/modConfigDatabase.h"
#include "platform/service/Service.h"
#include "tests/support/FreePort.h"
#include "tests/support/QtWindows.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/TempSite.h"

// Failures print texts rather than their bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vardel::admin_testing {

/// The application of the window tests: offscreen, unless the test program made one of
/// its own on a real screen first.
inline QApplication& App() {
  static char name[] = "admin_tests";
  return testing_support::WindowTestApp(name);
}

using testing_support::OnNextDialog;
using testing_support::RunUntil;

using testing_support::RunAndWait;

/// Computer names that would become paths out of a site's computers: a user may type or
/// paste them, and an old or imported row may hold them.
inline const std::vector<std::string> kHostileComputerNames = {"../x", "x/y", "..", "C:\\x", ""};

/// The paths those names can lead to: an entry "x" (any case) of the site's folder or of
/// the folder above it, and every path below the site's hosts/ but the SQLite companions
/// (-wal, -shm) that come and go with each opening of a computer's registry.
inline std::vector<std::string> ComputerPaths(const std::filesystem::path& site) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& folder : {site, site.parent_path()})
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.path().filename() == "x" || entry.path().filename() == "X") paths.push_back(entry.path().string());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site / "hosts", ec)) {
    const std::string path = entry.path().string();
    if (!path.ends_with("-wal") && !path.ends_with("-shm")) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";

/// The monitoring service takes this long to stop: its stop sequence gives the engines
/// their time to end.
inline constexpr int kRealStopMs = 9000;

/// Registers the platform's test service under name on the current site (it runs until
/// stopped, and takes stopMs to stop once asked); false when it could not be registered.
inline bool InstallTestService(const std::string& name, const std::filesystem::path& marker, int stopMs = 0) {
  using namespace platform;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  if (!manager) return false;
  SC_HANDLE service =
      CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                    SERVICE_ERROR_NORMAL,
                    "\"" + kBin + "/vardel-test-service\" \"" + marker.string() + "\" \"" + name + "\" 0 " +
                        std::to_string(stopMs));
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

/// What the real service sends to a syslog listener on loopback: a notification pointed
/// at the listener (syslog only) and the settings that make the service quick (a short
/// rest, one scanning engine).
class SyslogAlarmListener {
 public:
  SyslogAlarmListener() : port_(testing_support::FreePort(SOCK_DGRAM)) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~SyslogAlarmListener() { close(socket_); }
  SyslogAlarmListener(const SyslogAlarmListener&) = delete;
  SyslogAlarmListener& operator=(const SyslogAlarmListener&) = delete;

  bool bound() const { return bound_; }
  /// Points notification at this listener; false when the database refused it.
  bool PointNotification(const std::string& notification) {
    const platform::ado::Value values[] = {platform::ado::Value(static_cast<std::int32_t>(port_)),
                                           platform::ado::Value(notification)};
    const bool pointed = ConfigConnection->Execute("UPDATE Notifications SET TypesSupported = 16, EmailRecipient = NULL, "
                                                   "SyslogUDPPort = ?, SyslogPriority = 13 WHERE Name = ?",
                                                   values) == platform::ado::S_OK;
    const std::string settings = "Software\\QuillonSoft\\Vardel";
    RegistryAccess.SetKeyValue(settings, "CPURestFactor", RegValue(400), 4);
    RegistryAccess.SetKeyValue(settings, "NumProcesses", RegValue(1), 4);
    return pointed;
  }
  /// Takes in what arrives until text is among it or the limit passes (the service's
  /// first pass and the engine's scan take several seconds).
  bool WaitFor(const std::string& text, int limitMs = 90000) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      TakeWaiting();
      if (arrived_.find(text) != std::string::npos) return true;
      if (waited.elapsed() >= limitMs) return false;
      QTest::qWait(200);
    }
  }
  /// Takes in what arrives for the next ms milliseconds.
  void Listen(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
      QTest::qWait(200);
      TakeWaiting();
    }
  }
  /// How many of the datagrams taken in so far hold text.
  int Count(const std::string& text) const {
    int n = 0;
    for (auto at = arrived_.find(text); at != std::string::npos; at = arrived_.find(text, at + text.size())) ++n;
    return n;
  }
  const std::string& arrived() const { return arrived_; }

 private:
  void TakeWaiting() {
    pollfd p{socket_, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      char buffer[4096];
      const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
      if (n > 0) arrived_.append(buffer, static_cast<std::size_t>(n)).append("\n");
    }
  }

  std::uint16_t port_;
  int socket_ = -1;
  bool bound_ = false;
  std::string arrived_;
};

/// Installs the monitoring service on the site and starts it; false when either failed.
inline bool InstallAndStartVardelService() {
  if (RunAndWait({kBin + "/VardelKeeper", "install"}) != 0) return false;
  return ScmStartService() == 1;
}

/// A site made by vardel-install (settings, event sources, in-process servers and the
/// shipped database), the program's globals set up and its database open. Message boxes
/// are recorded and answered with answer; started programs are recorded.
class AdminFixture : public ::testing::Test {
 protected:
  AdminFixture() {
    App();
    EXPECT_EQ(RunAndWait({kBin + "/vardel-install", "--site", site_.root().string(), "--domain", "CORP"}), 0);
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
