// The dialog that chooses the account the monitoring service runs under: a local or
// domain account with its password, checked, granted its rights and put in place.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "admin/core/ServiceAccount.h"

namespace vardel {

class frmServiceAccount : public QDialog {
  Q_OBJECT
 public:
  /// Reads the settings and lists the accounts of the chosen source at once.
  explicit frmServiceAccount(QWidget* parent = nullptr);

  void optAccountSource_Click(int index);
  void cmdOK_Click();
  void cmdCancel_Click();
  /// Esc and the window's close box act as Cancel does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillAccountList();
  void ShowNoAccounts();

  ServiceAccount flow_;
  QLabel* lblInfo_ = nullptr;
  std::array<QRadioButton*, 2> optAccountSource_{};
  QComboBox* lstAccountName_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
  QLineEdit* txtPassword2_ = nullptr;
  QLabel* lblWait_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  /// The list was filled empty before the dialog was on the screen: the message waits
  /// for it, so that it stands over the dialog.
  bool noAccountsPending_ = false;
};

}  // namespace vardel
