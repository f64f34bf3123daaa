// The dialog that composes a syslog priority code from a facility and a level.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

namespace vardel {

class frmPriorityBuilder : public QDialog {
  Q_OBJECT
 public:
  explicit frmPriorityBuilder(QWidget* parent = nullptr);
  /// Keeps target and sets both lists from its text (Kernel and Emergency for a text
  /// that is no code from 0 to 191). OK writes the code into target.
  void InitForm(QLineEdit* target);

 private:
  void cmdOK_Click();

  QLineEdit* target_ = nullptr;
  QComboBox* lstLevel_ = nullptr;
  QComboBox* lstFacility_ = nullptr;
};

}  // namespace vardel
