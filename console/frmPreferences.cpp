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
namespace {
constexpr const char* kGeneral = "General";

std::optional<int> WholeNumber(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}
}  // namespace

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
  optDateTime_[0] = new QRadioButton(QStringLiteral("&MM/DD/YYYY"));
  optDateTime_[1] = new QRadioButton(QStringLiteral("&DD/MM/YYYY"));
  optDateTime_[0]->setObjectName("optDateTime_0");
  optDateTime_[1]->setObjectName("optDateTime_1");
  dateLayout->addWidget(optDateTime_[0]);
  dateLayout->addWidget(optDateTime_[1]);
  auto* separatorLabel = new QLabel(QStringLiteral("D&ate Separator (e.g. / . - ):"));
  txtSeperator_ = new QLineEdit;
  txtSeperator_->setObjectName("txtSeperator");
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
  PrivateProfile& ini = server_.Session().Ini();
  std::int32_t port = 0, sound = 0, views = 0, order = 0;
  std::string separator;
  ini.GetIntValue(kGeneral, "SyslogUDPPort", port);
  ini.GetIntValue(kGeneral, "SoundOn", sound);
  ini.GetIntValue(kGeneral, "MessageViews", views);
  ini.GetIntValue(kGeneral, "DateTime", order);
  ini.GetStringValue(kGeneral, "Seperator", separator);
  txtSeperator_->setText(QString::fromStdString(separator));
  txtSyslogUDPPort_->setText(QString::number(port));
  LoadedPort = port;
  // The boxes show the tabs as the window shows them, or a first OK would hide them all.
  views = frmServer::ShownMessageViews(views);
  for (std::size_t i = 0; i < 3; ++i) chkShowTab_[i]->setChecked((views & (1 << i)) != 0);
  chkSound_->setChecked(sound == 1);
  optDateTime_[order != 0 ? 1 : 0]->setChecked(true);
}

bool frmPreferences::ValidatePort() const {
  const auto port = WholeNumber(txtSyslogUDPPort_->text());
  return port && *port >= 0 && *port <= 65535;
}

void frmPreferences::cmdOK_Click() {
  if (!WholeNumber(txtSyslogUDPPort_->text())) {
    ConsoleMessage(this, QMessageBox::Warning, "You must set the UDP Port to a numeric value.");
    return;
  }
  if (!ValidatePort()) {
    ConsoleMessage(this, QMessageBox::Warning, "The UDP Port must be a whole number from 0 to 65535.");
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::processEvents();
  ConsoleSession& session = server_.Session();
  PrivateProfile& ini = session.Ini();
  const int port = *WholeNumber(txtSyslogUDPPort_->text());
  if (port != LoadedPort || !session.BoundPort()) {
    ini.WriteString(kGeneral, "SyslogUDPPort", std::to_string(port));
    LoadedPort = port;
    server_.InitializeWinsock();
  }
  const std::string separator = txtSeperator_->text().toStdString();
  ini.WriteString(kGeneral, "Seperator", separator);
  session.DateSeparator = separator;
  if (chkSound_->isChecked() != session.SoundEnabled) {
    session.SoundMode();
  } else {
    ini.WriteString(kGeneral, "SoundOn", session.SoundEnabled ? "1" : "0");
  }
  if (server_.TrayIcon()) {
    if (QAction* sound = server_.TrayIcon()->PopUpMenu().findChild<QAction*>("mnuPop_1")) sound->setChecked(session.SoundEnabled);
  }
  int mask = 0;
  for (int i = 0; i < 3; ++i) {
    server_.Tabs()->setTabVisible(i, chkShowTab_[static_cast<std::size_t>(i)]->isChecked());
    if (chkShowTab_[static_cast<std::size_t>(i)]->isChecked()) mask |= 1 << i;
  }
  ini.WriteString(kGeneral, "MessageViews", std::to_string(mask));
  const bool dayFirst = optDateTime_[1]->isChecked();
  ini.WriteString(kGeneral, "DateTime", dayFirst ? "1" : "0");
  session.DayFirstDates = dayFirst;
  QApplication::restoreOverrideCursor();
  accept();
}

void frmPreferences::cmdCancel_Click() { reject(); }

void frmPreferences::cmdReset_Click() {
  if (ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to reset the main window dimensions and column widths?",
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  ConsoleSession& session = server_.Session();
  PrivateProfile& ini = session.Ini();
  ini.WriteString(kGeneral, "CPWidth", "0");
  ini.WriteString(kGeneral, "CPHeight", "0");
  session.RememberedWidth = session.RememberedHeight = 0;
  for (std::size_t c = 0; c < 5; ++c) {
    ini.WriteString(kGeneral, "ColWidth" + std::to_string(c + 1), "0");
    session.ColumnWidths[c] = 0;
  }
  server_.showMaximized();
  server_.ApplyColumnShares();
  QApplication::processEvents();
}

}  // namespace vardel
