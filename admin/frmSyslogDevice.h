// The dialog that adds or edits one syslog device: its name and its IPv4 address.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace vardel {

class frmSyslogDevice : public QDialog {
  Q_OBJECT
 public:
  explicit frmSyslogDevice(QWidget* parent = nullptr);

  /// True: a new device; false: the current row of the main window's device list.
  void InitForm(bool& adding);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ValidateDevice();
  void FillAddressFields(const QString& address);
  void cmdOK_Click();
  void cmdCancel_Click();

  bool AddingDevice = true;
  QString editedName_;
  QLineEdit* txtDeviceName_ = nullptr;
  std::array<QLineEdit*, 4> txtIP_{};
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace vardel
