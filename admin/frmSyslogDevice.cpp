// The syslog device dialog.
#include "admin/frmSyslogDevice.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/SyslogDevices.h"
#include "admin/core/modMain.h"
#include "admin/frmVDMain.h"
#include "config/modConfigDatabase.h"

namespace vardel {

// Builds the name box, the four address boxes and the OK and Cancel row; InitForm must follow to
// set the title and, for an edit, the values.
frmSyslogDevice::frmSyslogDevice(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSyslogDevice");
  SetHelpContextId(this, 750);
  auto* grid = new QGridLayout(this);
  auto* lblDeviceName = new QLabel("&Device Name:", this);
  lblDeviceName->setObjectName("lblDeviceName");
  txtDeviceName_ = new QLineEdit(this);
  txtDeviceName_->setObjectName("txtDeviceName");
  lblDeviceName->setBuddy(txtDeviceName_);
  grid->addWidget(lblDeviceName, 0, 0);
  grid->addWidget(txtDeviceName_, 0, 1);
  auto* lblDeviceIP = new QLabel("Device &IP:", this);
  lblDeviceIP->setObjectName("lblDeviceIP");
  auto* address = new QHBoxLayout;
  // One box of up to three characters per part of the dotted address, a dot label between
  // neighbours only, and this dialog as each box's event filter for the dot key.
  for (std::size_t i = 0; i < 4; ++i) {
    txtIP_[i] = new QLineEdit(this);
    txtIP_[i]->setObjectName(QStringLiteral("txtIP_%1").arg(i));
    txtIP_[i]->setMaxLength(3);
    txtIP_[i]->setFixedWidth(44);
    txtIP_[i]->setAlignment(Qt::AlignCenter);
    txtIP_[i]->installEventFilter(this);
    address->addWidget(txtIP_[i]);
    if (i < 3) address->addWidget(new QLabel(".", this));
  }
  address->addStretch();
  lblDeviceIP->setBuddy(txtIP_[0]);
  grid->addWidget(lblDeviceIP, 1, 0);
  grid->addLayout(address, 1, 1);
  const OkCancelButtons buttons = AddOkCancelRow(grid, 2, 0, 2);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;
  // Tab order runs name, the four address parts left to right, OK, then Cancel.
  setTabOrder(txtDeviceName_, txtIP_[0]);
  for (std::size_t i = 0; i + 1 < 4; ++i) setTabOrder(txtIP_[i], txtIP_[i + 1]);
  setTabOrder(txtIP_[3], cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);
  connect(cmdOK_, &QPushButton::clicked, this, &frmSyslogDevice::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmSyslogDevice::cmdCancel_Click);
  resize(360, sizeHint().height());
}

// adding is only read. An edit copies the main window's current device row; with no main window or
// no current row the fields stay empty.
void frmSyslogDevice::InitForm(bool& adding) {
  AddingDevice = adding;
  if (adding) {
    setWindowTitle("Add New Syslog Device");
    return;
  }
  setWindowTitle("Edit Syslog Device");
  if (frmVDMain* main = MainWindow())
    if (QTreeWidgetItem* current = main->lvwSyslogs()->currentItem()) {
      // The original name is kept apart from the box, which the user may change, so that
      // UpdateSyslogDevice can find the record by its old name.
      editedName_ = current->text(0);
      txtDeviceName_->setText(current->text(0));
      FillAddressFields(current->text(1));
    }
}

void frmSyslogDevice::FillAddressFields(const QString& address) {
  // SplitAddressFields yields exactly four strings, one per box in order.
  const std::array<std::string, 4> fields = SplitAddressFields(address.toStdString());
  for (std::size_t i = 0; i < 4; ++i) txtIP_[i]->setText(QString::fromStdString(fields[i]));
}

bool frmSyslogDevice::eventFilter(QObject* watched, QEvent* event) {
  // A typed dot in any of the first three boxes moves focus to the next box and is consumed, so it
  // never enters the text; in the fourth box, and for other keys, the event goes on as usual.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == ".") {
    for (std::size_t i = 0; i < 3; ++i)
      if (watched == txtIP_[i]) {
        txtIP_[i + 1]->setFocus();
        return true;
      }
  }
  return QDialog::eventFilter(watched, event);
}

// Reads the name and the four parts, shows the message for whatever check result is not Ok, and
// returns true only for Ok.
bool frmSyslogDevice::ValidateDevice() {
  std::array<std::string, 4> fields;
  for (std::size_t i = 0; i < 4; ++i) fields[i] = txtIP_[i]->text().toStdString();
  // The namespace qualification calls the free function of the same name instead of this member,
  // which would call itself.
  const DeviceCheck check = vardel::ValidateDevice(txtDeviceName_->text().toStdString(), fields);
  if (check == DeviceCheck::Ok) return true;
  VardelMessage(this, QMessageBox::Warning, QString::fromStdString(DeviceCheckMessage(check)));
  return false;
}

void frmSyslogDevice::cmdOK_Click() {
  if (!ValidateDevice()) return;
  const std::string name = txtDeviceName_->text().toStdString();
  std::array<std::string, 4> fields;
  for (std::size_t i = 0; i < 4; ++i) fields[i] = txtIP_[i]->text().toStdString();
  const std::string address = JoinAddressFields(fields);
  bool saved = false;
  // Without an open configuration connection the save counts as failed, so the warning shows and
  // the dialog stays open.
  if (ConfigConnection) {
    // An edit is matched by the name held when the dialog opened, so a renamed device replaces its
    // old record instead of adding one.
    saved = AddingDevice ? AddSyslogDevice(*ConfigConnection, name, address)
                         : UpdateSyslogDevice(*ConfigConnection, editedName_.toStdString(), name, address);
  }
  if (!saved) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(std::string(kDeviceNotSavedMessage)));
    return;
  }
  // The refill selects the saved row, also after an edit that renamed it.
  LastEditedItem = name;
  LastEditedSubItem = address;
  accept();
}

void frmSyslogDevice::cmdCancel_Click() { reject(); }

}  // namespace vardel
