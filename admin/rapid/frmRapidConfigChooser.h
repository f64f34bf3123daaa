// The way into the Rapid Configuration Tool: a new configuration for a domain or one of
// the saved ones, and whether this dialog opens when the program starts.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <array>

namespace vardel {

class frmRapidConfigChooser : public QDialog {
  Q_OBJECT
 public:
  /// Fills the domains and the saved configurations and reads the start-up setting.
  explicit frmRapidConfigChooser(QWidget* parent = nullptr);

  /// 1 editing a saved configuration (its list usable), 0 a new one (the domains usable).
  void optChooser_Click(int index);
  /// Saves the start-up choice, opens the tool modally with the choice, and closes once
  /// the tool has closed.
  void cmdOK_Click();
  /// Saves the start-up choice and closes.
  void cmdCancel_Click();

 protected:
  /// Esc is the Cancel button, which saves the start-up choice.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillConfigurationList();
  void SaveStartupChoice();

  bool domainChoiceLocked_ = false;
  std::array<QRadioButton*, 2> optChooser_{};
  QLabel* lblDomain_ = nullptr;
  QComboBox* lstDomain_ = nullptr;
  QLabel* lblConfiguration_ = nullptr;
  QComboBox* lstConfiguration_ = nullptr;
  QCheckBox* chkStartup_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

/// Whether the chooser opens at program start (the setting RCAtStartup reads 1).
bool RapidChooserAtStartup();
/// Shows the chooser modally.
void ShowRapidConfigChooser(QWidget* parent);

}  // namespace vardel
