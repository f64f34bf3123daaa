// The test send of one notification: a message by each of its methods, 1.5 s after
// the dialog opens, with the outcome of each listed.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "admin/notifications/core/NotificationRows.h"
#include "admin/notifications/core/TestSend.h"
#include "messaging/QuillpostLibrary.h"
#include "messaging/cvbTAPI.h"

namespace vardel {

class frmNotificationsTest : public QDialog {
  Q_OBJECT
 public:
  explicit frmNotificationsTest(QWidget* parent = nullptr);
  ~frmNotificationsTest() override;

  /// Reads the notification and the settings and starts the timer; false (and nothing
  /// else) when the notification is no longer there.
  bool InitForm(const std::string& name);

  /// Where the messaging library is loaded from (the programs' lib folder by default).
  static void SetQuillpostFile(std::filesystem::path file);
  /// How long the pager step waits for the call's outcome (60 s by default).
  static void SetPagerWait(std::chrono::milliseconds wait);

 private:
  void tmrTest_Timer();

  NotificationFields notification_;
  TestSettings settings_;
  QuillpostLibrary post_;
  std::unique_ptr<cvbTAPI> modem_;
  QTimer* tmrTest_ = nullptr;
  QLabel* lblTestDetails_ = nullptr;
  QLabel* lblNotificationName_ = nullptr;
};

}  // namespace vardel
