// The Rapid Configuration Tool: computers and logs, notifications and events of one
// domain chosen in one window, applied in one run and saved under a name.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <array>

#include "admin/rapid/core/RapidTemplate.h"

namespace vardel {

class frmRapidConfig : public QDialog {
  Q_OBJECT
 public:
  explicit frmRapidConfig(QWidget* parent = nullptr);

  /// Prepares the window for domain; configName empty and isNew for a new configuration.
  /// savedNames are the saved configurations a new one may not be named after.
  void InitForm(const QString& domain, const QString& configName, bool isNew, const QStringList& savedNames);

  /// Loads the domain's computers and, for a saved configuration, its choices.
  void tmrLoad_Timer();
  /// Shows the alarm lists (checked) or the basic event choices.
  void chkAdvancedMode_Click();
  /// Checks or clears every computer (0) or every log type (1).
  void chkSelect_Click(int index);
  /// Opens the alarm editor and refills the alarm lists, keeping their checks.
  void cmdManageAlarms_Click();
  /// Opens the notification editor (when the program has one) and refills the list.
  void cmdManageNotifications_Click();
  /// Checks, asks, and applies the configuration; closes when it was applied.
  void cmdConfigure_Click();
  /// Closes without changing anything; the main window refreshes its list.
  void cmdCancel_Click();
  /// The seven checks; false, after saying why and moving the focus, at the first failing.
  bool ValidateRapidChoices();

  /// The configuration's domain ("CUSTOM: <name>" for a custom domain).
  QString ConfigDomain() const { return configDomain_; }
  /// The last run left a Vista-format computer as it was.
  bool VistaTargetSkipped() const { return vistaTargetSkipped_; }

 protected:
  /// The title-bar close box and Esc act as Cancel, and do nothing during a run.
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void FillLogTypeList();
  void FillNotificationChoices();
  void FillAlarmList(QTreeWidget* list, bool securityLog);
  void LoadBasicChoices();
  void ShowBasicSelection();
  void ShowAdvancedSelection();
  void ReadTemplate(const RapidTemplate& saved);
  RapidTemplate CurrentChoices() const;
  void AlarmRowChanged(QTreeWidgetItem* row);
  void BasicRowChanged(QTreeWidgetItem* row);
  void SetRunning(bool running);

  QString configDomain_;
  QString configName_;
  bool isNewConfig_ = true;
  QStringList savedNames_;
  bool vistaTargetSkipped_ = false;
  bool quiet_ = false;    // rows changed by the window itself
  bool running_ = false;  // a run is under way: the controls do nothing

  QLabel* lblName_ = nullptr;
  QLineEdit* txtName_ = nullptr;
  QLabel* lblHelp_ = nullptr;
  QGroupBox* fraStep1_ = nullptr;
  QTreeWidget* lvComputers_ = nullptr;
  QTreeWidget* lvLogs_ = nullptr;
  std::array<QCheckBox*, 2> chkSelect_{};
  QGroupBox* fraStep2_ = nullptr;
  QTreeWidget* lvNotifications_ = nullptr;
  QPushButton* cmdManageNotifications_ = nullptr;
  QGroupBox* fraStep3_ = nullptr;
  QTreeWidget* lvBasic_ = nullptr;
  QTreeWidget* lvSecurityAlarms_ = nullptr;
  QTreeWidget* lvOtherAlarms_ = nullptr;
  QCheckBox* chkAdvancedMode_ = nullptr;
  QPushButton* cmdManageAlarms_ = nullptr;
  QPushButton* cmdConfigure_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QLabel* lblConfigure_ = nullptr;
  QProgressBar* prgConfigure_ = nullptr;
  QTimer tmrLoad_;
};

}  // namespace vardel
