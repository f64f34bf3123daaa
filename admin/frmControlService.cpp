// The service control dialog.
#include "admin/frmControlService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/ServiceControl.h"
#include "admin/frmVDMain.h"

namespace vardel {

// The radio buttons and the action button are created without text. The caller must set
// StartAction and then call InitForm before showing the dialog.
frmControlService::frmControlService(QWidget* parent) : QDialog(parent) {
  setObjectName("frmControlService");
  SetHelpContextId(this, 240);
  setWindowTitle("Control Vardel Services");
  auto* layout = new QVBoxLayout(this);
  for (std::size_t i = 0; i < 2; ++i) {
    optControlService_[i] = new QRadioButton(this);
    optControlService_[i]->setObjectName(QStringLiteral("optControlService_%1").arg(i));
    layout->addWidget(optControlService_[i]);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdAction_ = new QPushButton(this);
  cmdAction_->setObjectName("cmdAction");
  cmdAction_->setDefault(true);
  cmdCancel_ = new QPushButton("Cancel", this);
  cmdCancel_->setObjectName("cmdCancel");
  buttons->addWidget(cmdAction_);
  buttons->addWidget(cmdCancel_);
  layout->addLayout(buttons);
  connect(cmdAction_, &QPushButton::clicked, this, &frmControlService::cmdAction_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmControlService::cmdCancel_Click);
}

void frmControlService::InitForm() {
  // Any state value below 1 counts as stopped.
  const bool serviceStopped = ScmServiceState() < 1;
  const bool bridgeStopped = ScmBridgeState() < 1;
  const QString verb0 = StartAction ? "&Start the Vardel Service" : "&Stop the Vardel Service";
  const QString verb1 =
      StartAction ? "S&tart the Vardel Syslog Bridge Service" : "S&top the Vardel Syslog Bridge Service";
  const auto state = [](bool stopped) { return stopped ? QString(" (currently stopped)") : QString(" (currently running)"); };
  optControlService_[0]->setText(verb0 + state(serviceStopped));
  // An option is enabled only when its action applies: start only a stopped service, stop only a
  // running one.
  optControlService_[0]->setEnabled(StartAction ? serviceStopped : !serviceStopped);
  optControlService_[1]->setText(verb1 + state(bridgeStopped));
  optControlService_[1]->setEnabled(StartAction ? bridgeStopped : !bridgeStopped);
  cmdAction_->setText(StartAction ? "Start" : "Stop");
  // The action button is disabled only here, when neither service can be acted on.
  if (!optControlService_[0]->isEnabled() && !optControlService_[1]->isEnabled()) cmdAction_->setEnabled(false);
  // The first option that can act is chosen and has the focus, so that the action
  // button never falls to a service that cannot be started or stopped.
  for (QRadioButton* option : optControlService_)
    if (option->isEnabled()) {
      option->setChecked(true);
      option->setFocus();
      break;
    }
}

// The inner block ends the busy pointer's scope, so the normal pointer comes back before the
// dialog closes. The dialog is accepted even when there is no main window to act on.
void frmControlService::cmdAction_Click() {
  {
    BusyPointer busy;
    // Index 0 is the main service and 1 the syslog bridge; it becomes 1 whenever the first option
    // is not checked.
    std::int32_t service = optControlService_[0]->isChecked() ? 0 : 1;
    if (frmVDMain* main = MainWindow()) {
      if (StartAction)
        main->StartVardelService(service);
      else
        main->StopVardelService(service);
    }
  }
  accept();
}

void frmControlService::cmdCancel_Click() { reject(); }

}  // namespace vardel
