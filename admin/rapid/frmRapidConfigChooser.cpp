// The rapid configuration chooser over the saved templates and the domain lists.
#include "admin/rapid/frmRapidConfigChooser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <optional>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/core/modMain.h"
#include "admin/frmVDMain.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/rapid/frmRapidConfig.h"
#include "config/Settings.h"

namespace vardel {

// Builds the layout: each radio button spans both grid columns above its labelled combo box, and
// each label's buddy makes its & mnemonic move the focus to that combo box.
frmRapidConfigChooser::frmRapidConfigChooser(QWidget* parent) : QDialog(parent) {
  setObjectName("frmRapidConfigChooser");
  setWindowTitle("Rapid Configuration Chooser");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  optChooser_[0] = new QRadioButton("&I am creating a new rapid configuration for the following domain/workgroup...");
  optChooser_[0]->setObjectName("optChooser_0");
  lblDomain_ = new QLabel("&Domain/Workgroup:");
  lblDomain_->setObjectName("lblDomain");
  lstDomain_ = new QComboBox;
  lstDomain_->setObjectName("lstDomain");
  lstDomain_->setToolTip("Choose a Domain to Watch Logs From");
  lblDomain_->setBuddy(lstDomain_);
  optChooser_[1] = new QRadioButton("I am &editing an existing rapid configuration...");
  optChooser_[1]->setObjectName("optChooser_1");
  lblConfiguration_ = new QLabel("&Configuration:");
  lblConfiguration_->setObjectName("lblConfiguration");
  lstConfiguration_ = new QComboBox;
  lstConfiguration_->setObjectName("lstConfiguration");
  lblConfiguration_->setBuddy(lstConfiguration_);
  grid->addWidget(optChooser_[0], 0, 0, 1, 2);
  grid->addWidget(lblDomain_, 1, 0);
  grid->addWidget(lstDomain_, 1, 1);
  grid->addWidget(optChooser_[1], 2, 0, 1, 2);
  grid->addWidget(lblConfiguration_, 3, 0);
  grid->addWidget(lstConfiguration_, 3, 1);
  grid->setColumnMinimumWidth(0, 150);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  chkStartup_ = new QCheckBox("&Show this dialog at startup");
  chkStartup_->setObjectName("chkStartup");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkStartup_);
  layout->addLayout(bottom);
  OkCancelButtons buttons = AddOkCancelRow(bottom);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;
  setTabOrder(optChooser_[0], lstDomain_);
  setTabOrder(lstDomain_, optChooser_[1]);
  setTabOrder(optChooser_[1], lstConfiguration_);
  setTabOrder(lstConfiguration_, chkStartup_);
  setTabOrder(chkStartup_, cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);
  SetHelpContextId(this, 890);

  // The domains are listed first and the custom domains appended after them, so both choices share
  // one combo box.
  FillDomainList(lstDomain_);
  AddCustomDomains(lstDomain_);
  Settings settings(RegistryAccess);
  // An absent ComputerEnum counts as 0. At 2 the domain box is disabled, and domainChoiceLocked_
  // records this so that optChooser_Click(0) does not enable it again.
  if (settings.Number("ComputerEnum").value_or(0) == 2) {
    lstDomain_->setEnabled(false);
    domainChoiceLocked_ = true;
  }
  // Any nonzero value ticks the box here, while RapidChooserAtStartup opens the chooser only when
  // the value is exactly 1.
  chkStartup_->setChecked(settings.Number("RCAtStartup").value_or(0) != 0);
  // The new-configuration option is checked before the list is filled, and optChooser_Click(0)
  // then sets the enabled states; this disables lstConfiguration_ even when FillConfigurationList
  // left it enabled.
  optChooser_[0]->setChecked(true);
  FillConfigurationList();
  optChooser_Click(0);
  optChooser_[0]->setFocus();

  // Connected to clicked rather than toggled, so setChecked from code never runs the handler.
  connect(optChooser_[0], &QRadioButton::clicked, this, [this] { optChooser_Click(0); });
  connect(optChooser_[1], &QRadioButton::clicked, this, [this] { optChooser_Click(1); });
  connect(cmdOK_, &QPushButton::clicked, this, &frmRapidConfigChooser::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmRapidConfigChooser::cmdCancel_Click);
  setMinimumWidth(560);
}

// Names are added in the order ListRapidTemplates returns them. With none, the edit option and its
// list are disabled so that only a new configuration can be chosen; otherwise the first name is
// selected.
void frmRapidConfigChooser::FillConfigurationList() {
  for (const std::string& name : ListRapidTemplates()) lstConfiguration_->addItem(QString::fromStdString(name));
  if (lstConfiguration_->count() == 0) {
    optChooser_[1]->setEnabled(false);
    lstConfiguration_->setEnabled(false);
    optChooser_[0]->setChecked(true);
  } else {
    lstConfiguration_->setCurrentIndex(0);
  }
}

void frmRapidConfigChooser::optChooser_Click(int index) {
  if (index == 1) {
    // The domain box is disabled while editing, even when it is not locked, because an edit takes
    // its domain from the main window.
    lstDomain_->setEnabled(false);
    lstConfiguration_->setEnabled(true);
  } else {
    lstConfiguration_->setEnabled(false);
    lstDomain_->setEnabled(!domainChoiceLocked_);
  }
}

void frmRapidConfigChooser::SaveStartupChoice() {
  RegistryAccess.SetKeyValue(kSettingsKey, "RCAtStartup", RegValue(chkStartup_->isChecked() ? 1 : 0), 4);
}

void frmRapidConfigChooser::cmdOK_Click() {
  // The busy pointer is held in an optional so it can be dropped before the modal exec; otherwise
  // it would stay up over the whole tool session.
  std::optional<BusyPointer> busy(std::in_place);
  SaveStartupChoice();
  QStringList saved;
  // Every saved name is passed to the tool, which refuses any of them as the name of a new
  // configuration.
  for (int i = 0; i < lstConfiguration_->count(); ++i) saved << lstConfiguration_->itemText(i);
  frmRapidConfig tool;
  if (optChooser_[1]->isChecked()) {
    // Editing uses the main window's current domain, not lstDomain_. Without a main window an
    // empty domain is passed.
    const QString domain = MainWindow() ? MainWindow()->lstDomain()->currentText() : QString();
    tool.InitForm(domain, lstConfiguration_->currentText(), false, saved);
  } else {
    tool.InitForm(lstDomain_->currentText(), QString(), true, saved);
  }
  busy.reset();
  // exec blocks until the tool closes. The chooser then accepts, whatever the tool did.
  tool.exec();
  accept();
}

void frmRapidConfigChooser::cmdCancel_Click() {
  SaveStartupChoice();
  reject();
}

// Esc goes through cmdCancel_Click, so the start-up choice is saved as well; QDialog's own Esc
// handling would only reject.
void frmRapidConfigChooser::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cmdCancel_Click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// An absent setting reads as 0, so the chooser opens only after a 1 has been saved.
bool RapidChooserAtStartup() { return Settings(RegistryAccess).Number("RCAtStartup").value_or(0) == 1; }

void ShowRapidConfigChooser(QWidget* parent) {
  // A stack dialog: exec blocks until it closes and it is destroyed on return.
  frmRapidConfigChooser chooser(parent);
  chooser.exec();
}

}  // namespace vardel
