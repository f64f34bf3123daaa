// VardelConsole: the listener console's start-up.
#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include <csignal>
#include <filesystem>

#include <sys/socket.h>
#include <unistd.h>

#include "common/ProgramArguments.h"
#include "console/ConsoleUi.h"
#include "console/core/ConsoleSession.h"
#include "console/frmServer.h"
#include "console/frmTrayIcon.h"
#include "platform/mutex/Mutex.h"

namespace {

// The two ends of a socket pair: the signal handler writes to [1] and a notifier watches [0]. Both
// are -1 until the pair is made.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte and leaves the closing work to the event loop; the result of the
// write is ignored.
void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

/// The program's folder: where the program is, unless VARDEL_CONSOLE_HOME names another
/// (several consoles of one machine, each with its own files).
std::filesystem::path ProgramFolder() {
  if (const char* home = std::getenv("VARDEL_CONSOLE_HOME"); home && *home) return home;
  // Asks the running application for its folder, so this works only once QApplication exists, as
  // it does where main calls it.
  return QCoreApplication::applicationDirPath().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the application or the console's files exist.
  if (auto code = vardel::AnswerUsage(argc, argv,
                                      "Usage: VardelConsole\n"
                                      "The Vardel Listener Console; it takes no arguments besides Qt's own options "
                                      "(such as -platform NAME).\n"))
    return *code;
  QApplication app(argc, argv);
  // Hiding the window to the notification area must not end the program; the program ends on
  // ConsoleClosed instead.
  app.setQuitOnLastWindowClosed(false);
  if (platform::PrevInstance("VardelConsole")) {
    vardel::ConsoleMessage(nullptr, QMessageBox::Warning,
                           "Only one instance of the Vardel Listener Console can be running at a time.  If you are "
                           "logged into a remote session, make sure no other instances of the Listener Console are "
                           "running on other desktops.");
    return 0;
  }
  vardel::ConsoleSession session(ProgramFolder());
  // A failed mailslot is reported, but start-up goes on, so syslog datagrams are still received.
  if (!session.OpenMailslot())
    vardel::ConsoleMessage(nullptr, QMessageBox::Warning,
                           "The mailslot used to receive NetBIOS messages could not be initialized.  Therefore, no "
                           "mailslot messages will be received.  You may need to reboot the system to reinitialize the "
                           "mailslot.");
  session.OpenSuppressionFile();
  session.LoadSuppressionFilters();
  vardel::frmServer server(session);
  vardel::frmTrayIcon tray(server);
  server.SetTrayIcon(&tray);
  // Queued, so quit runs only after the close sequence that emitted the signal has returned.
  QObject::connect(&server, &vardel::frmServer::ConsoleClosed, &app, &QApplication::quit, Qt::QueuedConnection);
  // The end of the desktop session closes the console as Windows closes it: without the
  // question, and with the syslog messages saved.
  std::unique_ptr<QSocketNotifier> endNotifier;
  // If the socket pair cannot be made, no handlers are installed and these three signals keep
  // their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    endNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(endNotifier.get(), &QSocketNotifier::activated, &server, &vardel::frmServer::ExitByProgram);
    std::signal(SIGTERM, OnEndSignal);
    std::signal(SIGHUP, OnEndSignal);
    std::signal(SIGINT, OnEndSignal);
  }
  server.ConsoleStarting = true;
  // The start-up order that the window tests repeat: load the window, apply the tab views, read
  // the settings, then load the saved messages behind the wait box.
  server.Form_Load();
  server.ApplyMessageViews();
  session.ReadSettings();
  server.LoadBackupFile();
  // Initialize shows the icon; ShowServerWindowMax then shows the window at its remembered size
  // and hides the icon again.
  tray.Initialize();
  tray.ShowServerWindowMax();
  return app.exec();
}
