// The log size and retention dialog over the computer's registry.
#include "admin/logs/frmLogSettings.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/frmPreferences.h"
#include "admin/logs/core/LogLimits.h"
#include "platform/core/Site.h"

namespace vardel {

namespace {

// Converts the standard strings that the core functions return into text for the widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The one message shown both when the computer's registry cannot be opened and when the first
// log's limits cannot be read.
QString CouldNotObtain(const QString& computer) {
  return "Vardel could not obtain log settings for " + computer +
         ".  The computer may no longer be on the network, or you may not have appropriate access rights.";
}

}  // namespace

// Builds every widget with default values: 256 KB and 1 day. The log list first holds every name
// in LogNames, and InitForm replaces it with the logs chosen for this computer. Nothing is read
// from the computer until InitForm runs.
frmLogSettings::frmLogSettings(const QString& computer, QWidget* parent) : QDialog(parent), computer_(computer) {
  setObjectName("frmLogSettings");
  setWindowTitle("Log Settings on \\\\" + computer);
  setModal(true);

  auto* typeRow = new QHBoxLayout;
  lstLogTypes_ = new QComboBox;
  lstLogTypes_->setObjectName("lstLogTypes");
  for (const auto& name : LogNames) lstLogTypes_->addItem(Q(name));
  auto* lblLogType = new QLabel("Log &Type:");
  lblLogType->setObjectName("lblLogType");
  lblLogType->setBuddy(lstLogTypes_);
  typeRow->addWidget(lblLogType);
  typeRow->addWidget(lstLogTypes_, 1);

  auto* fraFileSize = new QGroupBox("&File Size (in 64 kilobyte increments)");
  fraFileSize->setObjectName("fraFileSize");
  txtFileSize_ = new QLineEdit("256");
  txtFileSize_->setObjectName("txtFileSize");
  txtFileSize_->setMaxLength(7);
  txtFileSize_->setFixedWidth(90);
  // The bounds are 1 and 65535 steps of 64 KB, matching the group box caption and the message in
  // txtFileSize_LostFocus.
  udFileSize_ = new UpDown(txtFileSize_, 64, 4194240, 64);
  udFileSize_->setObjectName("udFileSize");
  auto* lblKB = new QLabel("KB");
  lblKB->setObjectName("lblKB");
  auto* sizeRow = new QHBoxLayout(fraFileSize);
  sizeRow->addWidget(txtFileSize_);
  sizeRow->addWidget(udFileSize_);
  sizeRow->addWidget(lblKB);
  sizeRow->addStretch();

  auto* fraLogRetention = new QGroupBox("Event Log Retention");
  fraLogRetention->setObjectName("fraLogRetention");
  const char* captions[] = {"&Record over all events when the log is full (Low Security)",
                            "&Only record over events ",
                            "&Do not record over any events (High Security - Recommended)"};
  // Each button's position is the index passed to optSecurity_Click. Position 1 is the by-age
  // choice, the only one that enables the days box.
  for (int i = 0; i < 3; ++i) {
    optSecurity_[static_cast<std::size_t>(i)] = new QRadioButton(captions[i]);
    optSecurity_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optSecurity_%1").arg(i));
    connect(optSecurity_[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { optSecurity_Click(i); });
  }
  txtDaysOld_ = new QLineEdit("1");
  txtDaysOld_->setObjectName("txtDaysOld");
  txtDaysOld_->setMaxLength(3);
  txtDaysOld_->setFixedWidth(48);
  // Days run from 1 to 365 in steps of 1.
  udDaysOld_ = new UpDown(txtDaysOld_, 1, 365, 1);
  udDaysOld_->setObjectName("udDaysOld");
  auto* lblMedSecurity = new QLabel("days old or older (Medium Security)");
  lblMedSecurity->setObjectName("lblMedSecurity");
  auto* retention = new QVBoxLayout(fraLogRetention);
  retention->addWidget(optSecurity_[0]);
  auto* middle = new QHBoxLayout;
  middle->addWidget(optSecurity_[1]);
  middle->addWidget(txtDaysOld_);
  middle->addWidget(udDaysOld_);
  middle->addWidget(lblMedSecurity);
  middle->addStretch();
  retention->addLayout(middle);
  retention->addWidget(optSecurity_[2]);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(typeRow);
  layout->addWidget(fraFileSize);
  layout->addWidget(fraLogRetention);
  const OkCancelButtons buttons = AddOkCancelRow(layout);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;

  // Both boxes are checked when they lose focus, through eventFilter, rather than on every
  // keystroke.
  txtFileSize_->installEventFilter(this);
  txtDaysOld_->installEventFilter(this);
  connect(lstLogTypes_, &QComboBox::activated, this, &frmLogSettings::lstLogTypes_Click);
  connect(cmdOK_, &QPushButton::clicked, this, &frmLogSettings::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Only watches focus-out on the two boxes and never consumes the event, so Qt's normal handling
// still runs after the check.
bool frmLogSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == txtFileSize_) txtFileSize_LostFocus();
    if (watched == txtDaysOld_) txtDaysOld_LostFocus();
  }
  return QDialog::eventFilter(watched, event);
}

std::string frmLogSettings::ChosenLogName() const { return lstLogTypes_->currentText().toStdString(); }

// Returns false after showing a warning at the first step that fails, and ShowLogSettings then
// never opens the dialog. The steps run in order: check the name, check that the remote registry
// can be reached, choose the log, then read its limits.
bool frmLogSettings::InitForm() {
  const std::string computer = computer_.toStdString();
  // A name no computer can have would lead the reading out of the site's computers.
  if (!platform::IsNamedComputer(computer)) {
    VardelMessage(this, QMessageBox::Warning, Q(platform::InvalidComputerNameText(computer)));
    return false;
  }
  setWindowTitle("Log Settings on \\\\" + computer_);
  {
    std::string server = computer;
    Reghack probe;
    platform::HKEY key = probe.OpenRemoteReg(server, platform::HKEY_LOCAL_MACHINE);
    if (!key) {
      VardelMessage(this, QMessageBox::Warning, CouldNotObtain(computer_));
      return false;
    }
    probe.CloseKeyHandle(key);
  }
  // A refusal from the choice ends InitForm with its message. Otherwise the list shows only the
  // names in choice.shown, with choice.chosen selected.
  const SettingsLogChoice choice = ChooseSettingsLog(ExistingLogTypes(computer), LogSettingsLogType, computer);
  if (choice.refusal) {
    VardelMessage(this, QMessageBox::Warning, Q(*choice.refusal));
    return false;
  }
  lstLogTypes_->clear();
  for (const std::string& name : choice.shown) lstLogTypes_->addItem(Q(name));
  lstLogTypes_->setCurrentIndex(lstLogTypes_->findText(Q(choice.chosen)));
  if (Fill(choice.chosen)) return true;
  VardelMessage(this, QMessageBox::Warning, CouldNotObtain(computer_));
  return false;
}

// On a failed read it returns false and leaves every box as it was. The days box is overwritten
// only for by-age retention; otherwise it keeps its earlier value.
bool frmLogSettings::Fill(const std::string& logName) {
  auto limits = ReadLogLimits(computer_.toStdString(), logName);
  if (!limits) return false;
  txtFileSize_->setText(QString::number(limits->sizeKb));
  // The enum's value is used as the button index. The enum's order must therefore match the
  // buttons (overwrite, by age, never), which is also how cmdOK_Click reads them back.
  const int option = static_cast<int>(limits->retention);
  if (limits->retention == LogRetention::ByAge) txtDaysOld_->setText(QString::number(limits->days));
  optSecurity_[static_cast<std::size_t>(option)]->setChecked(true);
  // setChecked does not emit clicked, so the days box is enabled or disabled here directly.
  optSecurity_Click(option);
  return true;
}

// When the read fails, the list shows the newly picked log while the boxes still hold the earlier
// values.
void frmLogSettings::lstLogTypes_Click() {
  if (!Fill(ChosenLogName()))
    VardelMessage(this, QMessageBox::Warning,
                  "The settings of the " + lstLogTypes_->currentText() + " log on " + computer_ +
                      " could not be read.  Nothing is written until you press OK.");
}

void frmLogSettings::optSecurity_Click(int index) {
  const bool byAge = index == 1;
  txtDaysOld_->setEnabled(byAge);
  udDaysOld_->setEnabled(byAge);
}

// SizeTextOnLeave gives either the text to show or nothing. On nothing, the focus goes back to the
// box and false is returned, so cmdOK_Click can stop.
bool frmLogSettings::txtFileSize_LostFocus() {
  auto text = SizeTextOnLeave(txtFileSize_->text().toStdString());
  if (!text) {
    VardelMessage(this, QMessageBox::Warning, "You must type in a number between 64 and 4194240 to continue.");
    txtFileSize_->setFocus();
    return false;
  }
  txtFileSize_->setText(Q(*text));
  return true;
}

// Unlike the size, the days text always yields a replacement, so leaving this box never blocks.
void frmLogSettings::txtDaysOld_LostFocus() { txtDaysOld_->setText(Q(DaysTextOnLeave(txtDaysOld_->text().toStdString()))); }

void frmLogSettings::cmdOK_Click() {
  // The boxes' rules apply whether or not the focus left them.
  if (!txtFileSize_LostFocus()) return;
  txtDaysOld_LostFocus();
  LogLimits limits;
  limits.sizeKb = txtFileSize_->text().toUInt();
  limits.retention = optSecurity_[0]->isChecked()   ? LogRetention::OverwriteAsNeeded
                     : optSecurity_[2]->isChecked() ? LogRetention::NeverOverwrite
                                                    : LogRetention::ByAge;
  // The days are written whatever retention is chosen. The box then holds either the value read in
  // Fill or what the user typed.
  limits.days = txtDaysOld_->text().toUInt();
  std::string failure;
  // When the write fails, the reason written into failure is shown and the dialog stays open, so
  // the user can retry or cancel.
  if (!WriteLogLimits(computer_.toStdString(), ChosenLogName(), limits, &failure)) {
    VardelMessage(this, QMessageBox::Warning,
                  "The settings of the " + lstLogTypes_->currentText() + " log on " + computer_ +
                      " were not saved: " + Q(failure) + ".");
    return;
  }
  accept();
}

// The dialog lives on the stack for the whole modal session and is shown only when InitForm could
// read the computer.
void ShowLogSettings(QWidget* parent, const QString& computer) {
  frmLogSettings dialog(computer, parent);
  if (dialog.InitForm()) dialog.exec();
}

}  // namespace vardel
