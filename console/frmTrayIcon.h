// The console's notification-area icon: it stands for the hidden main window, flashes
// when messages arrive meanwhile, and brings the window back.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <array>

namespace vardel {

class frmServer;

class frmTrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit frmTrayIcon(frmServer& server);

  /// False where the desktop has no notification area; the window then stays shown.
  bool Available() const;
  void Initialize();
  void Shutdown();
  /// Shows the main window the first time, with the remembered sizes.
  void ShowServerWindowMax();
  void ShowServerWindow();
  void StartFlash();
  bool Flashing() const { return timFlash_.isActive(); }
  QMenu& PopUpMenu() { return mnuPopUp_; }
  int FlashFrame() const { return flashFrame_; }

 private:
  void StopFlash();
  void mnuPop_Click(int index);
  void pichook_Activated(QSystemTrayIcon::ActivationReason reason);
  void timFlash_Timer();

  frmServer& server_;
  QSystemTrayIcon pichook_;
  QMenu mnuPopUp_;
  std::array<QAction*, 7> mnuPop_{};
  QTimer timFlash_;
  int flashFrame_ = 2;
};

}  // namespace vardel
