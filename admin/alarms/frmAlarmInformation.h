// The alarm information dialog: the alarm's name, comment and place in the catalogue,
// handed back to the alarm editor through its handover fields.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace vardel {

class frmAlarms;

class frmAlarmInformation : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlarmInformation(frmAlarms& editor);

  /// Fills the lists and preselects the place of the editor's selected node.
  void InitForm();
  /// Closing by any means but OK counts as Cancel: nothing is saved.
  void reject() override;

 private:
  void FillOSList();
  void FillLogTypeList();
  void FillCategoryList();
  void PreselectFromTree();
  bool IsNewCategory() const;
  void cmdOK_Click();

  frmAlarms& editor_;
  QLineEdit* txtName_ = nullptr;
  QLineEdit* txtDescription_ = nullptr;
  QComboBox* lstOS_ = nullptr;
  QComboBox* lstLogType_ = nullptr;
  QComboBox* lstCategory_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace vardel
