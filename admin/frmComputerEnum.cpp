// The computer-source dialog.
#include "admin/frmComputerEnum.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/core/DomainDialogRules.h"
#include "admin/AdminUi.h"
#include "admin/core/Domains.h"
#include "admin/core/modMain.h"
#include "admin/frmOUBrowser.h"
#include "config/Settings.h"

namespace vardel {

// Form_Load runs last because it reads and changes optRetrieve_, txtOU_ and cmdBrowse_, which must
// all exist by then.
frmComputerEnum::frmComputerEnum(QWidget* parent) : QDialog(parent) {
  setObjectName("frmComputerEnum");
  SetHelpContextId(this, 240);
  setWindowTitle(QStringLiteral("Computer Name Retrieval"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* Frame1 = new QGroupBox(QStringLiteral("Vardel should retrieve computer names from"));
  Frame1->setObjectName("Frame1");
  auto* frame = new QVBoxLayout(Frame1);
  struct Option {
    const char* caption;
    const char* tip;
  };
  // The position of each entry is the number stored as "ComputerEnum": 0 for the browse list, 1
  // for every domain computer account, 2 for one OU. An '&' marks the keyboard mnemonic.
  const Option options[] = {
      {"The &browse list (e.g. what you see in  My Network Places / Network Neighborhood)",
       "The browse list will display all computers currently on the network, and can be dependent on NetBIOS/WINS."},
      {"The &AD server / domain controller (all computer accounts in the domain)",
       "Choose this option to retrieve computer names directly from your domain controller."},
      {"The following &OU in Active Directory:",
       "Choose this option to only retrieve computer accounts from a specific Organizational Unit."},
  };
  // Button ids equal the option indexes, so idClicked hands 0, 1 or 2 straight to
  // optRetrieve_Click.
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    optRetrieve_[i] = new QRadioButton(QString::fromLatin1(options[i].caption));
    optRetrieve_[i]->setObjectName(QStringLiteral("optRetrieve_%1").arg(i));
    optRetrieve_[i]->setToolTip(QString::fromLatin1(options[i].tip));
    group->addButton(optRetrieve_[i], i);
    frame->addWidget(optRetrieve_[i]);
    // The warning goes directly under the second option and is indented 24 pixels to line up with
    // the radio button's text.
    if (i == 1) {
      auto* lblWarning = new QLabel(QStringLiteral(
          "Note:  Choosing this option in a large domain with thousands of computer accounts may lead to lengthy "
          "delays when Vardel attempts to query your AD server.  For improved performance, consider using the browse "
          "list option above or OU option below. To create custom lists of computers, select Options Menu->Manage "
          "Custom Domains..."));
      lblWarning->setObjectName("lblWarning");
      lblWarning->setWordWrap(true);
      lblWarning->setContentsMargins(24, 0, 0, 4);
      frame->addWidget(lblWarning);
    }
  }
  // Option 0 is checked before the settings are read, so a missing or out-of-range stored number
  // leaves the browse list chosen.
  optRetrieve_[0]->setChecked(true);
  auto* ouRow = new QHBoxLayout;
  ouRow->setContentsMargins(24, 0, 0, 0);
  txtOU_ = new QLineEdit;
  txtOU_->setObjectName("txtOU");
  // The OU name can only come from the browser, so the name shown and ouPath_ are always set
  // together.
  txtOU_->setReadOnly(true);
  txtOU_->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
  txtOU_->setToolTip(QStringLiteral(
      "Press the '...' button on the right to browse for organizational units in your domain."));
  cmdBrowse_ = new QPushButton(QStringLiteral("&..."));
  cmdBrowse_->setObjectName("cmdBrowse");
  cmdBrowse_->setFixedWidth(32);
  ouRow->addWidget(txtOU_, 1);
  ouRow->addWidget(cmdBrowse_);
  frame->addLayout(ouRow);
  layout->addWidget(Frame1);
  const auto [cmdOK, cmdCancel] = AddOkCancelRow(layout);
  // The dialog is at least 560 pixels wide, or 40 more than the longest caption's width if that is
  // greater.
  setMinimumWidth(qMax(560, optRetrieve_[0]->sizeHint().width() + 40));

  connect(group, &QButtonGroup::idClicked, this, &frmComputerEnum::optRetrieve_Click);
  connect(cmdBrowse_, &QPushButton::clicked, this, &frmComputerEnum::cmdBrowse_Click);
  connect(cmdOK, &QPushButton::clicked, this, &frmComputerEnum::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmComputerEnum::cmdCancel_Click);
  Form_Load();
}

void frmComputerEnum::Form_Load() {
  Settings settings(RegistryAccess);
  defaultDomain_ = QString::fromStdString(settings.Text("DefaultDomain"));
  // With no stored value the source defaults to 0, the browse list.
  const int source = settings.Number("ComputerEnum").value_or(0);
  // Calling setChecked from code does not emit idClicked, so the '...' button's state is set by a
  // direct call. A stored 5, for example, disables it and leaves option 0 checked.
  optRetrieve_Click(source);
  if (source >= 0 && source < 3) optRetrieve_[source]->setChecked(true);
  if (source == 2) {
    txtOU_->setText(QString::fromStdString(settings.Text("OUName")));
    ouPath_ = QString::fromStdString(settings.Text("OUPath"));
  }
  // Before Windows 2000 the OU option is unavailable, and a stored OU choice falls back to the
  // browse list.
  if (!IsWin2000Host) {
    optRetrieve_[2]->setEnabled(false);
    txtOU_->setEnabled(false);
    cmdBrowse_->setEnabled(false);
    if (optRetrieve_[2]->isChecked()) optRetrieve_[0]->setChecked(true);
  }
}

// Only the '...' button follows the choice; txtOU_ stays enabled whichever option is picked.
void frmComputerEnum::optRetrieve_Click(int index) { cmdBrowse_->setEnabled(index == 2); }

void frmComputerEnum::cmdBrowse_Click() {
  // The default domain is read once in Form_Load, so a domain set while this dialog is open is not
  // seen here.
  if (defaultDomain_.isEmpty()) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("You must enter a default domain before attempting to choose an organizational unit!"));
    return;
  }
  frmOUBrowser browser(this);
  browser.SetAppTitle(QString::fromLatin1(kAdminTitle));
  browser.SetDomain(defaultDomain_);
  // No controller and an empty controller name both end up as an empty string, and both are
  // refused below.
  const QString controller = QString::fromStdString(GetFlatDCName(defaultDomain_.toStdString()).value_or(""));
  if (controller.isEmpty()) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("An Active Directory server for domain ") + defaultDomain_ +
                      QStringLiteral(" could not be located.  Please enter a valid domain name (Options Menu -> Vardel "
                                     "Preferences) and try again."));
    return;
  }
  browser.SetDomainController(controller);
  browser.Browse();
  // An empty path means nothing was chosen. The shown name is cleared, so the OK check receives an
  // empty OU text.
  if (browser.Path().isEmpty()) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("You did not select an organizational unit or container.  Please select one if you "
                                 "wish to use this option."));
    txtOU_->clear();
    return;
  }
  txtOU_->setText(browser.DisplayText());
  ouPath_ = browser.Path();
}

void frmComputerEnum::cmdOK_Click() {
  // Whenever neither of the first two options is checked, the source is 2.
  const int source = optRetrieve_[0]->isChecked() ? 0 : optRetrieve_[1]->isChecked() ? 1 : 2;
  // Any message returned blocks saving and keeps the dialog open.
  if (const auto problem = ComputerSourceProblem(source, txtOU_->text().toStdString())) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(*problem));
    return;
  }
  Settings settings(RegistryAccess);
  std::vector<std::string> failed;
  if (!settings.Write("ComputerEnum", source)) failed.push_back("ComputerEnum");
  if (source == 2) {
    if (!settings.Write("OUName", txtOU_->text().toStdString())) failed.push_back("OUName");
    if (!settings.Write("OUPath", ouPath_.toStdString())) failed.push_back("OUPath");
  }
  if (!failed.empty()) {
    // The dialog stays open with its choice, so that OK can be pressed again.
    const std::size_t tried = source == 2 ? 3 : 1;
    VardelMessage(this, QMessageBox::Warning,
                  QString::fromStdString(UnsavedSettingsText(failed, failed.size() < tried)));
    return;
  }
  accept();
}

void frmComputerEnum::cmdCancel_Click() { reject(); }

}  // namespace vardel
