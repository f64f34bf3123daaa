// The notification-area icon.
#include "console/frmTrayIcon.h"

#include <QApplication>

#include "console/ConsoleUi.h"
#include "console/frmServer.h"
#include "console/frmStartup.h"

namespace vardel {

// Parented to the main window, this object goes when the window goes. The caption table's null
// entries become separators, so the seven slots of mnuPop_ match the indices mnuPop_Click switches
// on; slots 2 and 5 are separators and have no handler.
frmTrayIcon::frmTrayIcon(frmServer& server) : QObject(&server), server_(server) {
  setObjectName("frmTrayIcon");
  mnuPopUp_.setObjectName("mnuPopUp");
  const char* captions[] = {"&Display Messages", "&Sound", nullptr, "&About the Vardel Listener Console", "&Help",
                            nullptr, "E&xit"};
  for (int i = 0; i < 7; ++i) {
    if (!captions[i]) {
      mnuPop_[static_cast<std::size_t>(i)] = mnuPopUp_.addSeparator();
      continue;
    }
    QAction* action = mnuPopUp_.addAction(QString::fromLatin1(captions[i]));
    action->setObjectName(QStringLiteral("mnuPop_%1").arg(i));
    connect(action, &QAction::triggered, this, [this, i] { mnuPop_Click(i); });
    mnuPop_[static_cast<std::size_t>(i)] = action;
  }
  // Only the Sound item carries a check mark; mnuPop_Click sets it from the session's setting.
  mnuPop_[1]->setCheckable(true);
  pichook_.setObjectName("pichook");
  pichook_.setIcon(TrayIcon(0));
  pichook_.setToolTip(QStringLiteral("Vardel Listener Console"));
  pichook_.setContextMenu(&mnuPopUp_);
  timFlash_.setObjectName("timFlash");
  // Each half-second tick swaps the icon's frame.
  timFlash_.setInterval(500);
  connect(&timFlash_, &QTimer::timeout, this, &frmTrayIcon::timFlash_Timer);
  connect(&pichook_, &QSystemTrayIcon::activated, this, &frmTrayIcon::pichook_Activated);
}

bool frmTrayIcon::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void frmTrayIcon::Initialize() {
  pichook_.setIcon(TrayIcon(0));
  pichook_.show();
  // Frame 2 is the resting frame: the first tick of a flash shows it and then moves on to 1.
  flashFrame_ = 2;
}

void frmTrayIcon::Shutdown() { pichook_.hide(); }

void frmTrayIcon::StartFlash() { timFlash_.start(); }

void frmTrayIcon::StopFlash() {
  flashFrame_ = 2;
  timFlash_.stop();
}

void frmTrayIcon::timFlash_Timer() {
  pichook_.setIcon(TrayIcon(flashFrame_));
  // While the timer runs the frames go 2, 1, 2, 1; StopFlash puts 2 back so the next flash starts
  // the same way.
  flashFrame_ = flashFrame_ == 1 ? 2 : 1;
}

void frmTrayIcon::pichook_Activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) mnuPop_Click(0);
}

void frmTrayIcon::ShowServerWindow() { mnuPop_Click(0); }

// Index 10 has no menu item, so only this call reaches the first-showing branch.
void frmTrayIcon::ShowServerWindowMax() { mnuPop_Click(10); }

void frmTrayIcon::mnuPop_Click(int index) {
  ConsoleSession& session = server_.Session();
  switch (index) {
    case 0:
      server_.show();
      if (server_.LastWindowState == 2) server_.showMaximized();
      // The window gets drawn before the icon is hidden.
      QApplication::processEvents();
      StopFlash();
      Shutdown();
      break;
    case 1:
      server_.SoundMode();
      mnuPop_[1]->setChecked(session.SoundEnabled);
      break;
    case 3: {
      frmStartup about(&server_);
      about.exec();
      break;
    }
    case 4:
      ShowHelpTopic(session.ProgramFolder(), 10);
      break;
    case 6:
      server_.ExitByProgram();
      Shutdown();
      break;
    case 10:
      // Where the window manager does not maximize, the window keeps this size.
      if (session.RememberedWidth == 0) server_.resize(server_.FirstStartSize());
      server_.show();
      // A zero remembered width means no size was remembered: the window opens maximized over the
      // fitting size set above.
      if (session.RememberedWidth == 0) {
        server_.showMaximized();
        server_.ConsoleStarting = false;
      } else {
        // Remembered sizes are divided by 15: a width of 15000 gives 1000 pixels, and a zero
        // height keeps the window's current height.
        const int height = session.RememberedHeight != 0 ? session.RememberedHeight / 15 : server_.height();
        server_.resize(session.RememberedWidth / 15, height);
        server_.ApplyRememberedColumnWidths();
        server_.ConsoleStarting = false;
      }
      mnuPop_[1]->setChecked(session.SoundEnabled);
      QApplication::processEvents();
      StopFlash();
      // Both showing branches end the same way: the flash stops and the icon is hidden, since the
      // window is back.
      Shutdown();
      break;
    default:
      break;
  }
}

}  // namespace vardel
