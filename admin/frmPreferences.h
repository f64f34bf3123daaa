// The preferences dialog: the settings that pace and shape the service and the engines,
// flood control and the hours of the week for notifications, the e-mail, modem,
// broadcast and syslog parameters and the treatments of Vista records, with the offers
// to restart the services that read them only when they start.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <array>

#include "admin/core/Preferences.h"

namespace vardel {

/// An up-down control stepping the whole number in its buddy text box within a range.
class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(QLineEdit* buddy, int minimum, int maximum, int increment);
  /// Adds (subtracts) the increment to the buddy's number, kept within the range; a
  /// buddy holding no number starts from the minimum.
  void StepUp();
  void StepDown();

 private:
  void Step(int direction);
  QLineEdit* buddy_;
  int minimum_;
  int maximum_;
  int increment_;
};

class frmPreferences : public QDialog {
  Q_OBJECT
 public:
  /// Builds the dialog and loads every setting (Form_Load); page 0 is in front.
  explicit frmPreferences(QWidget* parent = nullptr);

  /// True while the settings load and while the first-run chain shows the dialog: edits
  /// are then not recorded and OK offers no restart.
  bool FirstRun = false;

  /// Brings page 0 to 3 of tabMain to the front (the first-run chain shows page 2).
  void SelectPage(int page);

 signals:
  /// A restart ended: panel 2 (service) or 3 (relay) of the main window's status bar
  /// is to show ServicePicture(element), 0 running, 1 not.
  void StatusPanelPicture(int panel, int element);

 private:
  void BuildPerformancePage(QWidget* page);
  void BuildFloodPage(QWidget* page);
  void BuildCommunicationPage(QWidget* page);
  void BuildVistaPage(QWidget* page);
  QWidget* BuildHoursGrid();
  void WireHandlers();

  void Form_Load();
  void LoadControls(const PreferenceValues& values);
  PreferenceValues ControlValues() const;
  void FillNotificationChoices();
  void FillModemList(std::int32_t dataModemIndex);
  void ShowHoursGrid(bool on);
  void SetCell(int cell, bool send);
  /// The grid's cells as a table, and a table shown in them.
  OperationHoursTable Hours() const;
  void ShowHours(const OperationHoursTable& hours);
  void RecordEdit();
  void OfferServiceRestart();
  void OfferRelayRestart();
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Handlers, one per control and event.
  void sliCPU_Change();
  void chkTurboScan_Click();
  void txtNumProcesses_Change();
  void txtPriorRecordLimit_Change();
  void chkCacheHandles_Click();
  void chkPingTest_Click();
  void txtPingTimeout_Change();
  void chkPingNotify_Click();
  void optEnableFloodControl_Click(int index);
  void txtFloodLimit_Change();
  void txtFloodWindow_Change();
  void txtFloodExpiration_Change();
  void lstFloodControlMask_ItemCheck();
  void chkNotificationTimes_Click();
  void imgHours_MouseDown(int cell);
  void cmdAllHours_Click();
  void cmdDay_Click(int day);
  void cmdHour_Click(int hour);
  void txtSMTPServer_Change();
  void txtSMTPPort_Change();
  void txtSenderAddress_Change();
  void cboDataModem_Change();
  void txtModemDisconnect_Change();
  void chkDisableMailslots_Click();
  void txtSyslogPort_Change();
  void chkUseRFC3164_Click();
  void chkTransformASF_Click();
  void chkTransformUser_Click();
  void chkTransformKO_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  bool SettingsChanged = false;
  bool RelayPortChanged = false;

  QTabWidget* tabMain_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  // Performance Tuning
  QSlider* sliCPU_ = nullptr;
  QCheckBox* chkTurboScan_ = nullptr;
  QLineEdit* txtNumProcesses_ = nullptr;
  UpDown* udProcesses_ = nullptr;
  QLineEdit* txtPriorRecordLimit_ = nullptr;
  UpDown* udPriorRecordLimit_ = nullptr;
  QCheckBox* chkCacheHandles_ = nullptr;
  QCheckBox* chkPingTest_ = nullptr;
  QLineEdit* txtPingTimeout_ = nullptr;
  QCheckBox* chkPingNotify_ = nullptr;
  QComboBox* cmbNotifications_ = nullptr;
  // Flood Control / Notification Times
  std::array<QRadioButton*, 2> optEnableFloodControl_{};
  QLineEdit* txtFloodLimit_ = nullptr;
  QLineEdit* txtFloodWindow_ = nullptr;
  QLineEdit* txtFloodExpiration_ = nullptr;
  QListWidget* lstFloodControlMask_ = nullptr;
  QCheckBox* chkNotificationTimes_ = nullptr;
  QPushButton* cmdAllHours_ = nullptr;
  std::array<QPushButton*, 24> cmdHour_{};
  std::array<QPushButton*, 7> cmdDay_{};
  std::array<QLabel*, kOperationHoursCells> imgHours_{};
  // Communication Info
  QLineEdit* txtSMTPServer_ = nullptr;
  QLineEdit* txtSMTPPort_ = nullptr;
  QLineEdit* txtSenderAddress_ = nullptr;
  QGroupBox* fraModem_ = nullptr;
  QComboBox* cboDataModem_ = nullptr;
  QLineEdit* txtModemDisconnect_ = nullptr;
  UpDown* udModemDisconnect_ = nullptr;
  QCheckBox* chkDisableMailslots_ = nullptr;
  QLineEdit* txtSyslogPort_ = nullptr;
  QCheckBox* chkUseRFC3164_ = nullptr;
  QLabel* lblCommInstructions_ = nullptr;
  // Windows Vista and Server 2008 Settings
  QCheckBox* chkTransformASF_ = nullptr;
  QCheckBox* chkTransformUser_ = nullptr;
  QCheckBox* chkTransformKO_ = nullptr;
};

}  // namespace vardel
