// The view filter's dialog: up to four columns, each with the value to keep.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include <array>

namespace vardel {

class frmServer;

class frmFilter : public QDialog {
  Q_OBJECT
 public:
  explicit frmFilter(frmServer& server);

  void Form_Load();
  void chkFilterOn_Click(int index);
  void cmdApply_Click();
  void cmdCancel_Click();

 private:
  frmServer& server_;
  bool onSyslog_ = false;
  std::array<QCheckBox*, 4> chkFilterOn_{};
  std::array<QComboBox*, 4> cmbFilterText_{};
};

}  // namespace vardel
