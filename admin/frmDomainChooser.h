// The default-domain dialog: the primary domain or workgroup, and whether a domain or
// a workgroup is managed.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <array>

namespace vardel {

class frmDomainChooser : public QDialog {
  Q_OBJECT
 public:
  /// The result of exec() when the user chose, at the first run, to end the program.
  static constexpr int kEndProgram = 2;

  explicit frmDomainChooser(QWidget* parent = nullptr);

  /// True only when the first-run chain shows the dialog.
  bool FirstRun = false;

  void Form_Load();
  void optDomain_Click(int index);
  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  /// Escape and the window's close button act as Cancel.
  void reject() override;

 private:
  bool CheckName();

  bool isWin2000OrLater_ = false;
  std::array<QRadioButton*, 2> optDomain_{};
  QLabel* lblStartupDomain_ = nullptr;
  QLabel* lblInstructions_ = nullptr;
  QLineEdit* txtStartupDomain_ = nullptr;
};

}  // namespace vardel
