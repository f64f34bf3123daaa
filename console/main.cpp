// VardelConsole: the listener console's start-up.
#include <QApplication>

#include <filesystem>

#include "console/ConsoleUi.h"
#include "console/core/ConsoleSession.h"
#include "console/frmServer.h"
#include "console/frmTrayIcon.h"
#include "platform/mutex/Mutex.h"

namespace {

/// The program's folder: where the program is, unless VARDEL_CONSOLE_HOME names another
/// (several consoles of one machine, each with its own files).
std::filesystem::path ProgramFolder() {
  if (const char* home = std::getenv("VARDEL_CONSOLE_HOME"); home && *home) return home;
  return QCoreApplication::applicationDirPath().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  if (platform::PrevInstance("VardelConsole")) {
    vardel::ConsoleMessage(nullptr, QMessageBox::Warning,
                           "Only one instance of the Vardel Listener Console can be running at a time.  If you are "
                           "logged into a remote session, make sure no other instances of the Listener Console are "
                           "running on other desktops.");
    return 0;
  }
  vardel::ConsoleSession session(ProgramFolder());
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
  QObject::connect(&server, &vardel::frmServer::ConsoleClosed, &app, &QApplication::quit, Qt::QueuedConnection);
  server.ConsoleStarting = true;
  server.Form_Load();
  server.ApplyMessageViews();
  session.ReadSettings();
  server.LoadBackupFile();
  tray.Initialize();
  tray.ShowServerWindowMax();
  return app.exec();
}
