// The computer-source dialog: where computer names come from (the browse list, every
// computer account of the domain, or one organisational unit).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include <array>

namespace vardel {

class frmComputerEnum : public QDialog {
  Q_OBJECT
 public:
  explicit frmComputerEnum(QWidget* parent = nullptr);

  void Form_Load();
  void optRetrieve_Click(int index);
  void cmdBrowse_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  QString defaultDomain_;
  QString ouPath_;
  std::array<QRadioButton*, 3> optRetrieve_{};
  QLineEdit* txtOU_ = nullptr;
  QPushButton* cmdBrowse_ = nullptr;
};

}  // namespace vardel
