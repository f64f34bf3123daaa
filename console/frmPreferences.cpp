// The preferences dialog.
#include "console/frmPreferences.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "console/ConsoleUi.h"
#include "console/frmServer.h"
#include "console/frmTrayIcon.h"

namespace vardel {

// Builds the port, date, sound and tab-visibility groups, then fills them from the stored
// preferences through Form_Load.
frmPreferences::frmPreferences(frmServer& server) : QDialog(&server), server_(server) {
  setObjectName("frmPreferences");
  setWindowTitle(QStringLiteral("Vardel Listener Console Preferences"));
  auto* layout = new QVBoxLayout(this);

  auto* portBox = new QGroupBox(QStringLiteral("UDP Port That Receives Syslog Messages"));
  auto* portLayout = new QHBoxLayout(portBox);
  auto* portLabel = new QLabel(QStringLiteral("&Port Number:"));
  txtSyslogUDPPort_ = new QLineEdit;
  txtSyslogUDPPort_->setObjectName("txtSyslogUDPPort");
  portLabel->setBuddy(txtSyslogUDPPort_);
  portLayout->addWidget(portLabel);
  portLayout->addWidget(txtSyslogUDPPort_);
  layout->addWidget(portBox);

  auto* dateBox = new QGroupBox(QStringLiteral("Display Dates As"));
  auto* dateLayout = new QVBoxLayout(dateBox);
  // Slot 0 means month first and slot 1 day first; Form_Load and cmdOK_Click map dayFirst to slot
  // 1.
  optDateTime_[0] = new QRadioButton(QStringLiteral("&MM/DD/YYYY"));
  optDateTime_[1] = new QRadioButton(QStringLiteral("&DD/MM/YYYY"));
  optDateTime_[0]->setObjectName("optDateTime_0");
  optDateTime_[1]->setObjectName("optDateTime_1");
  dateLayout->addWidget(optDateTime_[0]);
  dateLayout->addWidget(optDateTime_[1]);
  auto* separatorLabel = new QLabel(QStringLiteral("D&ate Separator (e.g. / . - ):"));
  txtSeperator_ = new QLineEdit;
  txtSeperator_->setObjectName("txtSeperator");
  // The date separator is limited to a single character.
  txtSeperator_->setMaxLength(1);
  separatorLabel->setBuddy(txtSeperator_);
  dateLayout->addWidget(separatorLabel);
  dateLayout->addWidget(txtSeperator_);
  layout->addWidget(dateBox);

  auto* soundBox = new QGroupBox(QStringLiteral("Audible Alerts"));
  auto* soundLayout = new QVBoxLayout(soundBox);
  chkSound_ = new QCheckBox(QStringLiteral("&Sound an alert when notifications arrive."));
  chkSound_->setObjectName("chkSound");
  soundLayout->addWidget(chkSound_);
  layout->addWidget(soundBox);

  auto* viewBox = new QGroupBox(QStringLiteral("Message Views"));
  auto* viewLayout = new QVBoxLayout(viewBox);
  const char* tabCaptions[] = {"S&how Received NetBIOS Messages Tab", "Sho&w Received Syslog Messages Tab",
                               "Show &Consolidated Syslog Messages Tab"};
  for (std::size_t i = 0; i < 3; ++i) {
    chkShowTab_[i] = new QCheckBox(QString::fromLatin1(tabCaptions[i]));
    // Object names count from 0 here (chkShowTab_0 to chkShowTab_2), the same index as the
    // messageViews bit.
    chkShowTab_[i]->setObjectName(QStringLiteral("chkShowTab_%1").arg(i));
    viewLayout->addWidget(chkShowTab_[i]);
  }
  layout->addWidget(viewBox);

  cmdReset_ = new QPushButton(QStringLiteral("&Reset Main Window Dimensions and Column Widths"));
  cmdReset_->setObjectName("cmdReset");
  layout->addWidget(cmdReset_);
  auto* buttons = new QHBoxLayout;
  cmdOK_ = new QPushButton(QStringLiteral("OK"));
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setDefault(true);
  cmdCancel_ = new QPushButton(QStringLiteral("Cancel"));
  cmdCancel_->setObjectName("cmdCancel");
  buttons->addStretch();
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  layout->addLayout(buttons);

  connect(cmdOK_, &QPushButton::clicked, this, &frmPreferences::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmPreferences::cmdCancel_Click);
  connect(cmdReset_, &QPushButton::clicked, this, &frmPreferences::cmdReset_Click);
  Form_Load();
}

void frmPreferences::Form_Load() {
  const ConsolePreferences p = server_.Session().ReadPreferences();
  txtSeperator_->setText(QString::fromStdString(p.separator));
  txtSyslogUDPPort_->setText(QString::number(p.port));
  // Remembered so cmdOK_Click can tell whether the port changed.
  LoadedPort = p.port;
  // The boxes show the tabs as the window shows them, or a first OK would hide them all.
  for (std::size_t i = 0; i < 3; ++i) chkShowTab_[i]->setChecked((p.messageViews & (1 << i)) != 0);
  chkSound_->setChecked(p.sound);
  // dayFirst true checks the day-first option; false checks month-first.
  optDateTime_[p.dayFirst ? 1 : 0]->setChecked(true);
}

void frmPreferences::cmdOK_Click() {
  const PortChoice choice = ChooseSyslogPort(txtSyslogUDPPort_->text().toStdString());
  // A non-empty refusal leaves the dialog open and writes nothing, before the wait cursor is set.
  if (!choice.refusal.empty()) {
    ConsoleMessage(this, QMessageBox::Warning, QString::fromStdString(choice.refusal));
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Lets the wait cursor appear before the port rebinding and writes below.
  QApplication::processEvents();
  ConsoleSession& session = server_.Session();
  // A choice the INI file cannot take holds for this run; the console has no message for it.
  const int port = choice.port;
  // Rebinds only when the port changed or the session holds no bound port: keeping the same port
  // while bound skips it.
  if (port != LoadedPort || !session.BoundPort()) {
    (void)session.WritePort(port);
    LoadedPort = port;
    // Runs after WritePort and the LoadedPort update, so the listener restarts on the new port.
    server_.InitializeWinsock();
  }
  ConsolePreferences chosen;
  chosen.separator = txtSeperator_->text().toStdString();
  chosen.sound = chkSound_->isChecked();
  chosen.messageViews = 0;
  // Bit i stands for tab i: checking only the first and third tabs gives 1 | 4 = 5.
  for (std::size_t i = 0; i < 3; ++i)
    if (chkShowTab_[i]->isChecked()) chosen.messageViews |= 1 << i;
  chosen.dayFirst = optDateTime_[1]->isChecked();
  (void)session.WritePreferences(chosen);
  if (server_.TrayIcon()) {
    // Brings the tray menu's sound item in line with the session's sound flag after the write.
    if (QAction* sound = server_.TrayIcon()->PopUpMenu().findChild<QAction*>("mnuPop_1")) sound->setChecked(session.SoundEnabled);
  }
  // Applies the same bits to the tab bar, so tab visibility changes without a restart.
  for (int i = 0; i < 3; ++i) server_.Tabs()->setTabVisible(i, (chosen.messageViews & (1 << i)) != 0);
  QApplication::restoreOverrideCursor();
  accept();
}

void frmPreferences::cmdCancel_Click() { reject(); }

void frmPreferences::cmdReset_Click() {
  // After confirmation, resets the stored sizes, maximises the main window and reapplies the
  // column shares; the preferences dialog stays open.
  if (ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to reset the main window dimensions and column widths?",
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  (void)server_.Session().ResetSizes();
  server_.showMaximized();
  server_.ApplyColumnShares();
  QApplication::processEvents();
}

}  // namespace vardel
