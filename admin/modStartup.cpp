// The configuration program's start sequence.
#include "admin/modStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/core/ConfigUpdate.h"
#include "admin/core/FirstRun.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/SyslogDevices.h"
#include "admin/core/modMain.h"
#include "admin/frmBegin.h"
#include "admin/frmServiceAccount.h"
#include "admin/frmStartup.h"
#include "admin/rapid/frmRapidConfigChooser.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "config/Versions.h"
#include "config/modConfigDatabase.h"
#include "platform/mutex/Mutex.h"

namespace vardel {
namespace {

/// Waits while the windows keep painting.
void Pause(std::chrono::milliseconds span) {
  // The do-while runs processEvents at least once, so even a zero span (as tests may pass) still
  // lets pending paints through. Each call handles events for at most 20 ms before the elapsed
  // time is checked again.
  QElapsedTimer timer;
  timer.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (timer.elapsed() < span.count());
}

// A failed CreateObject yields a null pointer rather than an error, so the globals filled from
// this must be checked before use.
platform::ComPtr<platform::IDispatch> Create(std::string_view progId) {
  platform::ComPtr<platform::IDispatch> object;
  if (platform::CreateObject(progId, &object) != platform::S_OK) return nullptr;
  return object;
}

/// A failed one-time update is shown and was logged; a database that did not open says
/// nothing here, as the rest of the start goes on without it.
void ReportConfigUpdate(const ConfigUpdateOutcome& outcome) {
  // With no line recorded the outcome has nothing to show, whatever its result.
  if (outcome.line.empty()) return;
  if (outcome.result == ConfigUpdateResult::Failed) {
    VardelMessage(nullptr, QMessageBox::Warning,
                  QString::fromStdString("The configuration database could not be updated from " +
                                         std::string(kConfigUpdateFile) + ".  Nothing of the update was applied; the "
                                         "file is kept and the update is tried again at the next start.\n\nThe line "
                                         "that failed: " + outcome.line + "\n\n" + outcome.error));
  } else if (outcome.result == ConfigUpdateResult::Refused) {
    VardelMessage(nullptr, QMessageBox::Warning,
                  QString::fromStdString("The update file " + std::string(kConfigUpdateFile) +
                                         " holds a line that is not an INSERT statement, so nothing of it was "
                                         "applied:\n\n" + outcome.line));
  }
}

}  // namespace

std::unique_ptr<frmVDMain> Main(const StartOptions& options) {
  // A second instance returns null before any window or global is made; main() then exits with 0
  // without running the event loop.
  if (platform::PrevInstance("VardelAdmin")) return nullptr;
  QApplication::setApplicationDisplayName(QString::fromLatin1(kAdminTitle));
  InitGlobals();

  // FirstRunDone is asked again once the database is open, so a first start runs both the welcome
  // here and the dialog chain below.
  if (!FirstRunDone(RegistryAccess)) {
    RegisterServiceEventSource(RegistryAccess, ProgramFolder());
    frmBegin welcome;
    welcome.exec();
  }
  Pause(options.firstRunPause);

  // The main window is made, registered and loaded here, but it stays hidden until the end of the
  // sequence while the start-up window shows progress.
  auto main = std::make_unique<frmVDMain>();
  SetMainWindow(main.get());
  main->Form_Load();
  // Each COM object may end up null. DomainApi is made only on Windows 2000 or later hosts and
  // ChannelReader only on Vista or later; otherwise they keep their prior value.
  NetApiControl = Create("VBNETAPILib.VBNetAPI");
  IsWin2000Host = IsWin2000OrLater();
  IsVistaHost = IsVistaOrLater();
  if (IsWin2000Host) DomainApi = Create("QUILLNET.Quillnet");
  if (IsVistaHost) ChannelReader = Create("VardelChannels.WinEVTReader");

  auto startup = std::make_unique<frmStartup>();
  startup->AboutMode = false;
  startup->Form_Load();
  startup->show();
  startup->AdvanceProgress("Initializing data access...");
  Pause(options.stepPause);
  OpenConfigDatabase();
  // The one-time update runs only when the database opened; without a connection nothing is
  // reported.
  if (ConfigConnection) ReportConfigUpdate(ApplyConfigUpdate(*ConfigConnection, ProgramFolder()));

  if (!FirstRunDone(RegistryAccess)) {
    // Each dialog of the chain decides what its Cancel does; the chain comes back at the
    // next start until the service account has been given.
    if (!ShowFirstRunDomainChooser(main.get())) return nullptr;
    main->ShowPreferences(true);
    {
      frmServiceAccount account(main.get());
      account.exec();
    }
    // A result of 1 shows picture 0, the same picture the running check below gives.
    if (ScmStartBridge() == 1) {
      main->Panel(3)->SetText("Syslog Bridge Service");
      main->Panel(3)->SetPicture(0);
    }
    ShowComputerEnum(main.get());
    main->ReportUpgradeCheckWrite();
  }

  main->FillTrustingDomains();
  AddCustomDomains(main->lstDomain());
  main->FillDatabaseDomains();
  startup->AdvanceProgress("Loading registered logs...");
  Pause(options.stepPause);
  // The device files are rewritten only from a list read whole: a database that cannot be
  // read must not empty the relay's table.
  const bool devicesRead = main->FillSyslogDeviceList(main->lvwSyslogs(), false);
  main->FillWatchedLogList(main->lvwComputers(), false);
  main->InitActiveTab();

  startup->AdvanceProgress("Checking status of services...");
  Pause(options.stepPause);
  main->Panel(2)->SetText("Vardel Service");
  // A state of 1 shows picture 0; any other state shows picture 1.
  main->Panel(2)->SetPicture(ScmServiceState() == 1 ? 0 : 1);
  main->Panel(3)->SetText("Syslog Bridge Service");
  main->Panel(3)->SetPicture(ScmBridgeState() == 1 ? 0 : 1);
  // The start-up window is destroyed before the main window is shown.
  startup.reset();

  std::vector<SyslogDevice> devices;
  // The device files are built from the list view's first two columns, so they hold exactly what
  // the list shows.
  for (int i = 0; i < main->lvwSyslogs()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = main->lvwSyslogs()->topLevelItem(i);
    devices.push_back({row->text(0).toStdString(), row->text(1).toStdString()});
  }
  // The relay is told to reload only when the list was read whole and the files were written.
  if (devicesRead && WriteSyslogDeviceFiles(RegistryAccess, devices)) NotifyVardelRelay(kRelayReloadCommand);

  // The window opens centred on the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    main->move(screen->availableGeometry().center() - main->rect().center());
  main->show();
  // The rapid chooser opens over the already shown main window.
  if (RapidChooserAtStartup()) ShowRapidConfigChooser(main.get());
  return main;
}

}  // namespace vardel
