// The pages of single choices: domain and logs, the edit wizard's log type, the log
// settings and the audit options.
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>

#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/core/modMain.h"
#include "admin/frmPreferences.h"
#include "admin/frmVDMain.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/wizards/WizardPages.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Builds four wizard pages of single choices: domain and log types, the edit wizard's one log
// type, log size and retention, and audit categories. Each page follows one cycle. InitForm fills
// lists and restores earlier wizard values, and StoreChoices reads the widgets and returns false
// when the store function's result counts as refused. The log settings and audit pages end
// StoreChoices with a Yes/No deployment question, and their result is the answer. The six log
// captions are shared by check boxes and radio buttons, and position i stands for log type i + 1.
const char* const kLogCaptions[6] = {
    "&Application Log",
    "&System Log",
    "Se&curity Log",
    "D&NS Server Log (found on Windows 2000 and later operating systems)",
    "Di&rectory Service Log (found on Windows 2000 and Windows 2003 Active Directory Servers)",
    "&File Replication Service Log (found on Windows 2000 and later operating systems)"};

// Gives an empty text when there is no main window.
QString MainDomainText() { return MainWindow() ? MainWindow()->lstDomain()->currentText() : QString(); }

// The saved rapid configurations by name, as the rapid configuration lists them; the
// files themselves are read by the later pages.
void FillTemplateList(QCheckBox* chkTemplate, QComboBox* lstConfiguration) {
  // Clearing first keeps repeated InitForm calls from duplicating entries.
  lstConfiguration->clear();
  for (const std::string& name : ListRapidTemplates()) lstConfiguration->addItem(QString::fromStdString(name));
  // The controls are enabled only when at least one template exists; with none, the box is also
  // unticked so ChosenTemplate gives no template.
  const bool any = lstConfiguration->count() > 0;
  chkTemplate->setEnabled(any);
  lstConfiguration->setEnabled(any);
  if (!any) chkTemplate->setChecked(false);
  if (any) lstConfiguration->setCurrentIndex(0);
}

// Unticked gives no template; ticked gives the file path built from the chosen name rather than
// the name itself.
std::optional<std::string> ChosenTemplate(const QCheckBox* chkTemplate, const QComboBox* lstConfiguration) {
  if (!chkTemplate->isChecked()) return std::nullopt;
  return RapidTemplatePath(lstConfiguration->currentText().toStdString()).string();
}

// The combo is handed back through list because the return value carries the check box; both sit
// on one row appended to body.
QCheckBox* TemplateBox(QVBoxLayout* body, QComboBox** list) {
  auto* chk = new QCheckBox("&Use the following rapid configuration as a template:");
  chk->setObjectName("chkTemplate");
  *list = new QComboBox;
  (*list)->setObjectName("lstConfiguration");
  auto* row = new QHBoxLayout;
  row->addWidget(chk);
  row->addWidget(*list, 1);
  body->addLayout(row);
  return chk;
}

// True only when the answer is Yes; any other answer gives false.
bool AskToDeploy(QWidget* page, const QString& what) {
  return VardelMessage(page, QMessageBox::Question,
                       "Are you satisfied with your " + what +
                           " selections?  Press 'Yes' to begin deployment, 'No' to abort.",
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

// withTemplate_ is true only for frmBatchLogAdd1; on other names the template row is never built,
// and StoreChoices passes no template.
DomainLogsPage::DomainLogsPage(std::string_view name) : WizardPage(name), withTemplate_(name == "frmBatchLogAdd1") {
  SetInstructions(withTemplate_
                      ? "From the list below, choose the domain or workgroup that houses the computers you will "
                        "monitor event logs on, and then check the types of event logs you plan to monitor."
                      : "From the list below, choose the domain or workgroup that houses the computers you will "
                        "monitor event logs on, and then check the types of event logs whose log settings will be "
                        "unified.");
  auto* lblDomains = new QLabel("Available &domains:");
  lblDomains->setObjectName("lblDomains");
  lstDomain_ = new QComboBox;
  lstDomain_->setObjectName("lstDomain");
  lstDomain_->setToolTip("Select the domain whose computers you want to gather event logs from");
  lblDomains->setBuddy(lstDomain_);
  Body()->addWidget(lblDomains);
  Body()->addWidget(lstDomain_);
  for (int i = 0; i < 6; ++i) {
    chkEventLogs_[static_cast<std::size_t>(i)] = new QCheckBox(kLogCaptions[i]);
    chkEventLogs_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("chkEventLogs_%1").arg(i));
    // The first three logs (application, system and security) start ticked.
    chkEventLogs_[static_cast<std::size_t>(i)]->setChecked(i < 3);
    Body()->addWidget(chkEventLogs_[static_cast<std::size_t>(i)]);
  }
  // A template would preselect computers, alarms and notifications on the later pages.
  if (withTemplate_) chkTemplate_ = TemplateBox(Body(), &lstConfiguration_);
  Body()->addStretch();
}

bool DomainLogsPage::InitForm() {
  FillDomainList(lstDomain_);
  Settings settings(RegistryAccess);
  // A ComputerEnum setting of 2 locks the domain list and skips preselecting the main window's
  // domain; a missing setting counts as 0.
  const bool fromOU = settings.Number("ComputerEnum").value_or(0) == 2;
  lstDomain_->setEnabled(!fromOU);
  // Custom domains are added before the lookup, so a custom domain chosen in the main window can
  // be matched too.
  AddCustomDomains(lstDomain_);
  if (!fromOU) {
    const int entry = lstDomain_->findText(MainDomainText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0) lstDomain_->setCurrentIndex(entry);
  }
  if (withTemplate_) FillTemplateList(chkTemplate_, lstConfiguration_);
  // RestoreChoices runs last so that stored wizard values override the main window's domain and
  // the default ticks.
  RestoreChoices();
  return true;
}

void DomainLogsPage::RestoreChoices() {
  if (!WizardDomain.empty()) {
    const int entry =
        lstDomain_->findText(QString::fromStdString(WizardDomain), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A stored domain not found in the list selects the last entry; with an empty list the index
    // is -1, which leaves nothing selected.
    lstDomain_->setCurrentIndex(entry >= 0 ? entry : lstDomain_->count() - 1);
  }
  // WizardLogTypeChosen is read from index 1, so box i takes entry i + 1; for example, the
  // security box (i = 2) reads entry 3. With a zero count the default ticks stay.
  if (WizardLogTypeCount != 0)
    for (std::size_t i = 0; i < 6; ++i) chkEventLogs_[i]->setChecked(WizardLogTypeChosen[i + 1]);
}

bool DomainLogsPage::StoreChoices() {
  std::array<bool, 6> checked{};
  for (std::size_t i = 0; i < 6; ++i) checked[i] = chkEventLogs_[i]->isChecked();
  return !Refused(StoreDomainAndLogs(checked, lstDomain_->currentText().toStdString(),
                                     withTemplate_ ? ChosenTemplate(chkTemplate_, lstConfiguration_) : std::nullopt));
}

EditLogTypePage::EditLogTypePage() : WizardPage("frmBatchLogEdit1") {
  SetInstructions("Select the log type whose monitoring settings you will modify on multiple computers.");
  for (int i = 0; i < 6; ++i) {
    optEventLog_[static_cast<std::size_t>(i)] = new QRadioButton(kLogCaptions[i]);
    optEventLog_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optEventLog_%1").arg(i));
    Body()->addWidget(optEventLog_[static_cast<std::size_t>(i)]);
  }
  // The application log is the default; InitForm replaces it with WizardLogType when that is
  // between 1 and 6.
  optEventLog_[0]->setChecked(true);
  chkTemplate_ = TemplateBox(Body(), &lstConfiguration_);
  Body()->addStretch();
}

bool EditLogTypePage::InitForm() {
  if (WizardLogType >= 1 && WizardLogType <= 6) optEventLog_[static_cast<std::size_t>(WizardLogType - 1)]->setChecked(true);
  FillTemplateList(chkTemplate_, lstConfiguration_);
  return true;
}

bool EditLogTypePage::StoreChoices() {
  // The checked radio i gives type i + 1, so Security gives 3; type stays 0 only if no radio is
  // checked.
  std::int32_t type = 0;
  for (std::size_t i = 0; i < 6; ++i)
    if (optEventLog_[i]->isChecked()) type = static_cast<std::int32_t>(i) + 1;
  // The domain is taken from the main window, since this page offers no domain choice.
  return !Refused(StoreEditLogType(*ConfigConnection, type, MainDomainText().toStdString(),
                                   ChosenTemplate(chkTemplate_, lstConfiguration_)));
}

LogSettingsPage::LogSettingsPage() : WizardPage("frmBatchSettings3") {
  SetInstructions("Set the preferred file size limit for each log, and also specify how long you want each log to "
                  "retain its event records");
  auto* fraFileSize = new QGroupBox("&File Size (in 64 kilobyte increments):");
  fraFileSize->setObjectName("fraFileSize");
  txtFileSize_ = new QLineEdit("512");
  txtFileSize_->setObjectName("txtFileSize");
  // The size moves from 64 to 4194240 in steps of 64, where 4194240 is 65535 times 64; the box
  // starts at 512.
  auto* udFileSize = new UpDown(txtFileSize_, 64, 4194240, 64);
  udFileSize->setObjectName("udFileSize");
  auto* size = new QHBoxLayout(fraFileSize);
  size->addWidget(txtFileSize_);
  size->addWidget(udFileSize);
  auto* lblKB = new QLabel("KB");
  lblKB->setObjectName("lblKB");
  size->addWidget(lblKB);
  size->addStretch();
  Body()->addWidget(fraFileSize);

  auto* fraLogRetention = new QGroupBox("&Event Log Retention:");
  fraLogRetention->setObjectName("fraLogRetention");
  auto* retention = new QVBoxLayout(fraLogRetention);
  const char* captions[3] = {"&Record over all events when the log is full (Low Security)",
                             "&Only record over events ",
                             "&Do not record over any events (High Security - Recommended)"};
  for (int i = 0; i < 3; ++i) {
    optSecurity_[static_cast<std::size_t>(i)] = new QRadioButton(captions[i]);
    optSecurity_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optSecurity_%1").arg(i));
  }
  txtDaysOld_ = new QLineEdit("1");
  txtDaysOld_->setObjectName("txtDaysOld");
  txtDaysOld_->setMaximumWidth(60);
  auto* lblMedSecurity = new QLabel("days old or older (Medium Security)");
  lblMedSecurity->setObjectName("lblMedSecurity");
  retention->addWidget(optSecurity_[0]);
  auto* udDaysOld = new UpDown(txtDaysOld_, 1, 365, 1);
  udDaysOld->setObjectName("udDaysOld");
  auto* days = new QHBoxLayout;
  days->addWidget(optSecurity_[1]);
  days->addWidget(txtDaysOld_);
  days->addWidget(udDaysOld);
  days->addWidget(lblMedSecurity);
  days->addStretch();
  retention->addLayout(days);
  retention->addWidget(optSecurity_[2]);
  // High security is the default, so the days box and its up-down start disabled and then follow
  // the middle option's toggled signal.
  optSecurity_[2]->setChecked(true);
  txtDaysOld_->setEnabled(false);
  udDaysOld->setEnabled(false);
  Body()->addWidget(fraLogRetention);
  Body()->addStretch();
  connect(optSecurity_[1], &QRadioButton::toggled, txtDaysOld_, &QLineEdit::setEnabled);
  connect(optSecurity_[1], &QRadioButton::toggled, udDaysOld, &QWidget::setEnabled);
  // Focus-out on either text box is caught in eventFilter and runs that box's LostFocus handler.
  txtFileSize_->installEventFilter(this);
  txtDaysOld_->installEventFilter(this);
}

bool LogSettingsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == txtFileSize_) txtFileSize_LostFocus();
    if (watched == txtDaysOld_) txtDaysOld_LostFocus();
  }
  // The filter never consumes an event; every event still reaches the base filter.
  return WizardPage::eventFilter(watched, event);
}

void LogSettingsPage::txtFileSize_LostFocus() {
  // SizeTextOnLeave gives the tidied text for accepted input and nothing otherwise; rejected input
  // brings a warning and the focus back to the box.
  if (std::optional<std::string> left = SizeTextOnLeave(txtFileSize_->text().toStdString())) {
    txtFileSize_->setText(QString::fromStdString(*left));
    return;
  }
  VardelMessage(this, QMessageBox::Warning, "You must type in a number between 64 and 4194240 to continue.");
  txtFileSize_->setFocus();
}

void LogSettingsPage::txtDaysOld_LostFocus() {
  // The days text is always replaced by DaysTextOnLeave's result, with no warning.
  txtDaysOld_->setText(QString::fromStdString(DaysTextOnLeave(txtDaysOld_->text().toStdString())));
}

bool LogSettingsPage::StoreChoices() {
  // The boxes are tidied as leaving them would, so a text typed last is checked too.
  txtDaysOld_LostFocus();
  std::optional<std::string> size = SizeTextOnLeave(txtFileSize_->text().toStdString());
  if (!size) {
    // For a rejected size, the handler shows the warning and refocuses, and nothing is stored.
    txtFileSize_LostFocus();
    return false;
  }
  txtFileSize_->setText(QString::fromStdString(*size));
  // The first checked option among the first two gives 0 or 1; anything else gives 2.
  const int option = optSecurity_[0]->isChecked() ? 0 : optSecurity_[1]->isChecked() ? 1 : 2;
  StoreLogSettings(*size, option, txtDaysOld_->text().toStdString());
  // Once the settings are stored, the page's result is only the answer to the deployment question.
  return AskToDeploy(this, "log setting");
}

AuditOptionsPage::AuditOptionsPage() : WizardPage("frmBatchAudit2") {
  lblAudit_ = new QLabel("What events would you like to audit?");
  lblAudit_->setObjectName("lblAudit");
  Body()->addWidget(lblAudit_);
  const char* captions[9] = {"&System Events",  "&Logon Events",        "&Object Access",
                             "Pri&vilege Use",  "Process &Tracking",    "&Policy Change",
                             "A&ccount Management", "Di&rectory Service Access *", "&Account Logons *"};
  auto* grid = new QGridLayout;
  // The nine groups fill a 3 by 3 grid at row i / 3 and column i % 3; for example, i = 7
  // (Directory Service Access) lands at row 2, column 1.
  for (int i = 0; i < 9; ++i) {
    const auto n = static_cast<std::size_t>(i);
    fraAuditOptions_[n] = new QGroupBox(captions[i]);
    fraAuditOptions_[n]->setObjectName(QStringLiteral("fraAuditOptions_%1").arg(i));
    chkSuccess_[n] = new QCheckBox("Success");
    chkSuccess_[n]->setObjectName(QStringLiteral("chkSuccess_%1").arg(i));
    chkFailure_[n] = new QCheckBox("Failure");
    chkFailure_[n]->setObjectName(QStringLiteral("chkFailure_%1").arg(i));
    auto* boxes = new QHBoxLayout(fraAuditOptions_[n]);
    boxes->addWidget(chkSuccess_[n]);
    boxes->addWidget(chkFailure_[n]);
    grid->addWidget(fraAuditOptions_[n], i / 3, i % 3);
  }
  Body()->addLayout(grid);
  lblWin2KOnly_ = new QLabel("* These auditing events can only be generated on Windows 2000, Windows XP, or Windows 2003");
  lblWin2KOnly_->setObjectName("lblWin2KOnly");
  Body()->addWidget(lblWin2KOnly_);
  auto* fraAuditingEnabled = new QGroupBox;
  fraAuditingEnabled->setObjectName("fraAuditingEnabled");
  auto* options = new QHBoxLayout(fraAuditingEnabled);
  const char* choices[2] = {"E&nable auditing", "&Disable auditing"};
  // Neither radio starts checked, and the groups stay visible until one is clicked.
  for (int i = 0; i < 2; ++i) {
    optAuditingEnabled_[static_cast<std::size_t>(i)] = new QRadioButton(choices[i]);
    optAuditingEnabled_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optAuditingEnabled_%1").arg(i));
    options->addWidget(optAuditingEnabled_[static_cast<std::size_t>(i)]);
    connect(optAuditingEnabled_[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
            [this, i] { optAuditingEnabled_Click(i); });
  }
  // The enable/disable group is inserted at index 0, above the question label, after the rest of
  // the body is built.
  Body()->insertWidget(0, fraAuditingEnabled);
}

void AuditOptionsPage::optAuditingEnabled_Click(int index) {
  // Only index 0 shows and enables the nine groups and both labels; disabling hides them but keeps
  // their ticks.
  const bool shown = index == 0;
  for (std::size_t i = 0; i < 9; ++i) {
    fraAuditOptions_[i]->setVisible(shown);
    fraAuditOptions_[i]->setEnabled(shown);
  }
  lblAudit_->setVisible(shown);
  lblWin2KOnly_->setVisible(shown);
}

bool AuditOptionsPage::StoreChoices() {
  std::array<std::array<bool, 2>, 9> boxes{};
  for (std::size_t i = 0; i < 9; ++i) boxes[i] = {chkSuccess_[i]->isChecked(), chkFailure_[i]->isChecked()};
  // enable stays unset when neither radio is checked, and is passed to StoreAuditChoice that way;
  // a refusal returns false before the question is asked.
  std::optional<bool> enable;
  if (optAuditingEnabled_[0]->isChecked()) enable = true;
  if (optAuditingEnabled_[1]->isChecked()) enable = false;
  if (Refused(StoreAuditChoice(enable, boxes))) return false;
  return AskToDeploy(this, "audit policy");
}

}  // namespace vardel
