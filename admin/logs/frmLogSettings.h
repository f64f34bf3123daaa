// The dialog that shows and sets the largest size and the retention of one computer's
// event logs in that computer's registry.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <string>

namespace vardel {

class UpDown;

class frmLogSettings : public QDialog {
  Q_OBJECT
 public:
  /// For the logs of computer; LogSettingsLogType names the log shown first.
  explicit frmLogSettings(const QString& computer, QWidget* parent = nullptr);

  /// Fills the dialog from the computer's registry. False, after saying why, when the
  /// registry cannot be reached or the log does not exist there (or, without a word,
  /// when its values cannot be read); the caller then does not show it.
  bool InitForm();
  void lstLogTypes_Click();
  void optSecurity_Click(int index);
  /// Leaving the boxes applies their rules; false when the size is no number.
  bool txtFileSize_LostFocus();
  void txtDaysOld_LostFocus();
  void cmdOK_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Fill(const std::string& logName);
  std::string ChosenLogName() const;

  QString computer_;
  QComboBox* lstLogTypes_ = nullptr;
  QLineEdit* txtFileSize_ = nullptr;
  UpDown* udFileSize_ = nullptr;
  QLineEdit* txtDaysOld_ = nullptr;
  UpDown* udDaysOld_ = nullptr;
  std::array<QRadioButton*, 3> optSecurity_{};
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

/// Runs the main window's "Log Settings" command for computer.
void ShowLogSettings(QWidget* parent, const QString& computer);

}  // namespace vardel
