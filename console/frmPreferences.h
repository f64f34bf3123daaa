// The console's preferences: UDP port, date order and separator, sound, shown tabs,
// and the reset of the remembered window and column sizes.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace vardel {

class frmServer;

class frmPreferences : public QDialog {
  Q_OBJECT
 public:
  explicit frmPreferences(frmServer& server);

  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdReset_Click();

 private:
  frmServer& server_;
  QLineEdit* txtSyslogUDPPort_ = nullptr;
  std::array<QRadioButton*, 2> optDateTime_{};
  QLineEdit* txtSeperator_ = nullptr;
  QCheckBox* chkSound_ = nullptr;
  std::array<QCheckBox*, 3> chkShowTab_{};
  QPushButton* cmdReset_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  int LoadedPort = 0;
};

}  // namespace vardel
