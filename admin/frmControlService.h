// The dialog of the toolbar's start and stop buttons: which of the two services to act on.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace vardel {

class frmControlService : public QDialog {
  Q_OBJECT
 public:
  explicit frmControlService(QWidget* parent = nullptr);

  /// True: a start dialog; false: a stop dialog. Set before InitForm.
  bool StartAction = true;
  /// Reads both services' states and sets the captions and what can be chosen.
  void InitForm();

 private:
  void cmdAction_Click();
  void cmdCancel_Click();

  std::array<QRadioButton*, 2> optControlService_{};
  QPushButton* cmdAction_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace vardel
