// The default-domain dialog.
#include "admin/frmDomainChooser.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/DomainDialogRules.h"
#include "admin/core/Domains.h"
#include "admin/core/modMain.h"
#include "config/Settings.h"

namespace vardel {

namespace {
// This is the Windows 2000 and later wording, which accepts a DNS name as well as a NetBIOS name;
// optDomain_Click picks it from isWin2000OrLater_.
const char kDomainInstructions2000[] =
    "Enter the DNS (e.g. mydomain.com) or NetBIOS (e.g. MYDOMAIN) formatted name of your primary domain, and press "
    "'OK.'  Press 'F1' for additional help.";
const char kDomainInstructionsNT[] =
    "Enter the NetBIOS (e.g. MYDOMAIN) formatted name of your primary domain, and press 'OK.'  Press 'F1' for "
    "additional help.";
const char kWorkgroupInstructions[] =
    "Enter the NetBIOS (e.g. MYWORKGROUP) formatted name of your primary workgroup, and press 'OK.'  Press 'F1' for "
    "additional help.";
}  // namespace

frmDomainChooser::frmDomainChooser(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDomainChooser");
  SetHelpContextId(this, 240);
  setWindowTitle(QStringLiteral("Select the Primary Domain or Workgroup"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* fraFillOutFields = new QGroupBox(QStringLiteral("Please fill out the following fields correctly, and press OK"));
  fraFillOutFields->setObjectName("fraFillOutFields");
  auto* fields = new QVBoxLayout(fraFillOutFields);
  auto* managing = new QHBoxLayout;
  auto* lblManaging = new QLabel(QStringLiteral("I am managing (a):"));
  lblManaging->setObjectName("lblManaging");
  managing->addWidget(lblManaging);
  auto* group = new QButtonGroup(this);
  // Index 0 is the domain choice and 1 the workgroup choice; these are also the button ids passed
  // to optDomain_Click.
  const char* captions[] = {"&Domain(s)", "&Workgroup(s)"};
  for (int i = 0; i < 2; ++i) {
    optDomain_[i] = new QRadioButton(QString::fromLatin1(captions[i]));
    optDomain_[i]->setObjectName(QStringLiteral("optDomain_%1").arg(i));
    group->addButton(optDomain_[i], i);
    managing->addWidget(optDomain_[i]);
  }
  managing->addStretch();
  fields->addLayout(managing);
  auto* nameRow = new QHBoxLayout;
  lblStartupDomain_ = new QLabel(QStringLiteral("&Startup Domain:"));
  lblStartupDomain_->setObjectName("lblStartupDomain");
  txtStartupDomain_ = new QLineEdit;
  txtStartupDomain_->setObjectName("txtStartupDomain");
  lblStartupDomain_->setBuddy(txtStartupDomain_);
  nameRow->addWidget(lblStartupDomain_);
  nameRow->addWidget(txtStartupDomain_, 1);
  fields->addLayout(nameRow);
  lblInstructions_ = new QLabel(QStringLiteral("Instructions"));
  lblInstructions_->setObjectName("lblInstructions");
  lblInstructions_->setWordWrap(true);
  lblInstructions_->setMinimumHeight(48);
  fields->addWidget(lblInstructions_);
  layout->addWidget(fraFillOutFields);
  const auto [cmdOK, cmdCancel] = AddOkCancelRow(layout);
  setMinimumWidth(460);

  connect(group, &QButtonGroup::idClicked, this, &frmDomainChooser::optDomain_Click);
  connect(cmdOK, &QPushButton::clicked, this, &frmDomainChooser::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmDomainChooser::cmdCancel_Click);
  Form_Load();
}

// isWin2000OrLater_ is set first because optDomain_Click below reads it to choose the
// instructions.
void frmDomainChooser::Form_Load() {
  isWin2000OrLater_ = IsWin2000Host;
  Settings settings(RegistryAccess);
  // At the first run nothing is stored yet: the dialog stays as designed.
  const auto managing = settings.Number("ManagingADomain");
  // With nothing stored, no option is checked, and the label and instructions keep their initial
  // placeholder text.
  if (!managing) return;
  const QString defaultDomain = QString::fromStdString(settings.Text("DefaultDomain"));
  // Only a stored 1 means a domain; any other number is treated as a workgroup.
  if (*managing == 1) {
    optDomain_[0]->setChecked(true);
    // setChecked from code does not emit idClicked, so the label and instruction text are updated
    // by a direct call.
    optDomain_Click(0);
    if (!defaultDomain.isEmpty())
      txtStartupDomain_->setText(defaultDomain);
    else
      txtStartupDomain_->setText(isWin2000OrLater_ ? QString::fromStdString(NewObjectPrimaryDomain("")) : QString());
    return;
  }
  optDomain_[1]->setChecked(true);
  optDomain_Click(1);
  txtStartupDomain_->setText(defaultDomain);
}

void frmDomainChooser::optDomain_Click(int index) {
  if (index == 0) {
    lblStartupDomain_->setText(QStringLiteral("&Default Domain:"));
    lblInstructions_->setText(QString::fromLatin1(isWin2000OrLater_ ? kDomainInstructions2000 : kDomainInstructionsNT));
  } else {
    lblStartupDomain_->setText(QStringLiteral("&Default Workgroup:"));
    lblInstructions_->setText(QString::fromLatin1(kWorkgroupInstructions));
  }
}

// The directory lookups are handed in as two functions, and the outcome decides the result. The
// name passes, passes after being replaced, is refused once a warning is shown, or depends on the
// user's Yes to the period question.
bool frmDomainChooser::CheckName() {
  const DomainLookups directory{[](const std::string& domain) { return NewObjectFlatDCName(domain); },
                                [](const std::string& controller) { return NewObjectPrimaryDomain(controller); }};
  const DomainNameCheck check = CheckDomainName(txtStartupDomain_->text().toStdString(), isWin2000OrLater_, directory);
  switch (check.outcome) {
    case DomainNameCheck::Pass:
      return true;
    case DomainNameCheck::PassAs:
      // The field takes the NetBIOS form, and that form is what cmdOK_Click stores.
      txtStartupDomain_->setText(QString::fromStdString(check.netbiosName));
      return true;
    case DomainNameCheck::ControllerNotFound:
      VardelMessage(this, QMessageBox::Warning, QString::fromStdString(ControllerNotFoundMessage()));
      return false;
    case DomainNameCheck::AskAboutPeriod:
      return VardelMessage(this, QMessageBox::Warning, QString::fromLatin1(kPeriodQuestion.data(), kPeriodQuestion.size()),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  // Reached only for an outcome outside the four handled cases, which is refused.
  return false;
}

void frmDomainChooser::cmdOK_Click() {
  // The empty check comes first, so an empty name triggers no directory lookup.
  if (txtStartupDomain_->text().isEmpty()) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("You must enter a default domain/workgroup name before continuing.  Press 'F1' for "
                                 "additional help."));
    return;
  }
  if (!CheckName()) return;
  Settings settings(RegistryAccess);
  std::vector<std::string> failed;
  if (!settings.Write("ManagingADomain", optDomain_[0]->isChecked() ? 1 : 0)) failed.push_back("ManagingADomain");
  // The name is always stored in upper case.
  if (!settings.Write("DefaultDomain", txtStartupDomain_->text().toUpper().toStdString()))
    failed.push_back("DefaultDomain");
  if (!failed.empty()) {
    // The dialog stays open with its entries, so that OK can be pressed again.
    VardelMessage(this, QMessageBox::Warning,
                  QString::fromStdString(UnsavedSettingsText(failed, failed.size() < 2)));
    return;
  }
  accept();
}

// Except on the first run, Cancel simply closes. On the first run the user must either pick a
// domain or agree to quit: Yes closes with kEndProgram so the caller can end the program, and No
// keeps the dialog open.
void frmDomainChooser::cmdCancel_Click() {
  if (!FirstRun) {
    // The base class's reject is called by name, because this class's reject calls back into this
    // method and would otherwise loop forever.
    QDialog::reject();
    return;
  }
  if (VardelMessage(this, QMessageBox::Warning,
                    QStringLiteral("You must select a domain or workgroup to continue.  Would you like to end this "
                                   "application now?"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    done(kEndProgram);
}

// Escape and the window's close button also reach reject, so both go through the same first-run
// question as Cancel.
void frmDomainChooser::reject() { cmdCancel_Click(); }

}  // namespace vardel
