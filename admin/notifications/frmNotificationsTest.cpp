// The test send dialog.
#include "admin/notifications/frmNotificationsTest.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/notifications/NotificationWindows.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

// Shared by every test dialog in the process. A dialog loads from it only on its first timer tick,
// while its library is still unloaded, so a later SetQuillpostFile does not reach a dialog that
// has already loaded.
std::filesystem::path g_quillpostFile = QuillpostLibrary::DefaultPath();
// Handed to NotificationTester::Run as the pager step's wait; 60000 ms unless SetPagerWait changes
// it for all later runs.
std::chrono::milliseconds g_pagerWait{60000};

}  // namespace

void frmNotificationsTest::SetQuillpostFile(std::filesystem::path file) { g_quillpostFile = std::move(file); }
void frmNotificationsTest::SetPagerWait(std::chrono::milliseconds wait) { g_pagerWait = wait; }

// The timer is only set up here. InitForm starts it, so a dialog that was never initialised sends
// nothing.
frmNotificationsTest::frmNotificationsTest(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNotificationsTest");
  setWindowTitle("Test Notification");
  auto* layout = new QVBoxLayout(this);
  lblNotificationName_ = Named(new QLabel("Notification Name:  ", this), "lblNotificationName");
  lblTestDetails_ = Named(new QLabel("Test Details:  ", this), "lblTestDetails");
  lblTestDetails_->setWordWrap(true);
  lblTestDetails_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  lblTestDetails_->setMinimumHeight(180);
  layout->addWidget(lblNotificationName_);
  layout->addWidget(lblTestDetails_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cmdClose = Named(new QPushButton("Close", this), "cmdClose");
  cmdClose->setDefault(true);
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
  tmrTest_ = Named(new QTimer(this), "tmrTest");
  // 1500 ms after InitForm the first tick fires. tmrTest_Timer stops the timer at once, so the
  // send runs a single time.
  tmrTest_->setInterval(1500);
  connect(tmrTest_, &QTimer::timeout, this, &frmNotificationsTest::tmrTest_Timer);
  resize(480, 300);
}

frmNotificationsTest::~frmNotificationsTest() {
  // The modem exists only when InitForm made one, so both the null check and the connection check
  // are needed before hanging up.
  if (modem_ && modem_->isConnected()) modem_->Disconnect();
}

// A missing row returns false before anything on the dialog changes. Otherwise the name label, the
// settings and perhaps a modem are set, and then the timer starts.
bool frmNotificationsTest::InitForm(const std::string& name) {
  std::optional<NotificationFields> row = LoadNotification(*ConfigConnection, name);
  if (!row) return false;
  notification_ = *row;
  lblNotificationName_->setText("Notification Name:  " + QString::fromStdString(name));
  settings_ = ReadTestSettings(RegistryAccess);
  // A modem is opened only when the stored types hold the pager bit and a modem is configured. The
  // settings count modems from 1 and cvbTAPI counts from 0, so an index of 1 picks modem 0.
  if ((notification_.storedTypes & kNotifyPager) && settings_.dataModemIndex != 0) {
    // The line the engine pages on: the modem the settings choose.
    modem_ = std::make_unique<cvbTAPI>(TestModemCallback);
    modem_->SetModemToUse(static_cast<std::int16_t>(settings_.dataModemIndex - 1));
  }
  tmrTest_->start();
  return true;
}

void frmNotificationsTest::tmrTest_Timer() {
  tmrTest_->stop();
  BusyPointer busy;
  // The messaging library is loaded lazily, once per dialog, from whatever path is current at the
  // first tick.
  if (!post_.loaded()) post_.Load(g_quillpostFile);
  NotificationTester tester(post_, settings_, SystemTextClock());
  // modem_ may be null, for example when there is no pager or no modem. Each step's text is
  // appended with a newline before and after it, which leaves a blank line between two steps.
  for (const TestStepResult& step : tester.Run(notification_, modem_.get(), g_pagerWait))
    lblTestDetails_->setText(lblTestDetails_->text() + "\n" + QString::fromStdString(step.text) + "\n");
}

}  // namespace vardel
