// The notification editor: the list of notifications and the six tabs of one
// notification's methods, its template binding and its database target.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace vardel {

class frmNotifications : public QDialog {
  Q_OBJECT
 public:
  explicit frmNotifications(QWidget* parent = nullptr);

  /// Esc and the close box: while an entry is open they abandon it, as Abandon does;
  /// otherwise they close the dialog.
  void reject() override;

  /// Creates the event archive table name in the target of the Database tab (Oracle asks
  /// for the schema and tablespace); true on success.
  bool CreateTable(const QString& name);
  /// 0 while the list shows after loading, 1 while adding, 2 while editing.
  int EditMode() const { return editMode_; }

 private:
  void BuildList();
  void BuildProperties();
  QWidget* BuildGeneralTab();
  QWidget* BuildEmailTab();
  QWidget* BuildPagerTab();
  QWidget* BuildPopupTab();
  QWidget* BuildSyslogTab();
  QWidget* BuildDatabaseTab();

  void RefreshNotificationList();
  void FillTemplateChoices();
  void ClearNotificationFields();
  void LoadNotificationFields(const std::string& name);
  void FillTargetTables();
  bool SaveNotification();
  void ShowListState();
  void ShowEditState();

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdTest_Click();
  void cmdPriority_Click();
  void cmdSave_Click();
  void cmdDataODBCBrowse_Click();
  void tabNotifications_Click(int tab);
  void optDatabaseType_Click();
  void ApplyMethodBoxes();

  /// The target the Database tab names: the stored string behind a masked display, or
  /// what was typed.
  std::string EffectiveConnection() const;
  void ShowConnection(const std::string& connection);
  void FillTableList(const std::vector<std::string>& names, const QString& text);

  int editMode_ = 0;
  QString editedNotificationName_;
  std::string connectionSecret_;
  QString connectionShown_;

  QGroupBox* fraModifyNotification_ = nullptr;
  QGroupBox* fraNotificationProps_ = nullptr;
  QTreeWidget* lvwNotifications_ = nullptr;
  QTabWidget* tabNotifications_ = nullptr;
  QLabel* lblInfo_ = nullptr;
  QPushButton* cmdSave_ = nullptr;
  QPushButton* cmdAbandon_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;

  QLineEdit* txtName_ = nullptr;
  QCheckBox* chkCustom_ = nullptr;
  QLabel* lblCustom_ = nullptr;
  QComboBox* cmbCustom_ = nullptr;
  QCheckBox* chkEmail_ = nullptr;
  QLabel* lblRecipient_ = nullptr;
  QLineEdit* txtRecipient_ = nullptr;
  QCheckBox* chkPager_ = nullptr;
  QLabel* lblPhone_ = nullptr;
  QLineEdit* txtPhone_ = nullptr;
  QLabel* lblPagerString_ = nullptr;
  QLineEdit* txtPagerString_ = nullptr;
  QCheckBox* chkPopup_ = nullptr;
  QLabel* lblNetwork_ = nullptr;
  QLineEdit* txtNetwork_ = nullptr;
  QCheckBox* chkSysLog_ = nullptr;
  QLabel* lblSyslogServer_ = nullptr;
  QLineEdit* txtSyslogServer_ = nullptr;
  QLabel* lblUDPPort_ = nullptr;
  QComboBox* txtUDPPort_ = nullptr;
  QLabel* lblPriority_ = nullptr;
  QLineEdit* txtPriority_ = nullptr;
  QPushButton* cmdPriority_ = nullptr;
  QCheckBox* chkDB_ = nullptr;
  QRadioButton* optAccess_ = nullptr;
  QRadioButton* optOdbc_ = nullptr;
  QLabel* lblDBConnection_ = nullptr;
  QLineEdit* txtDBConnection_ = nullptr;
  QPushButton* cmdDataODBCBrowse_ = nullptr;
  QLabel* lblTableName_ = nullptr;
  QComboBox* lstTableName_ = nullptr;
  QFileDialog* cdAccess_ = nullptr;
};

}  // namespace vardel
