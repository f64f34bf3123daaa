// The alarm and category editor: the catalogue tree with Add, Edit and Delete, and the
// alarm's criteria, saved after the information dialog has placed the alarm.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "admin/alarms/CatalogueTree.h"

namespace vardel {

class frmAlarms : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlarms(QWidget* parent = nullptr);

  // The handover fields of the information dialog.
  QString InfoName;
  QString InfoComment;
  QString InfoOS;
  QString InfoLogType;
  QString InfoCategory;
  bool InfoNewCategory = false;
  bool InfoCancelled = false;

  /// The catalogue tree, whose selected node the information dialog reads.
  CatalogueTree* tvAlarms() const { return tvAlarms_; }

  /// Esc and the close box: while an alarm is open they abandon it, else they close.
  void reject() override;

 private:
  enum class State { Browse, Adding, Editing };

  void ShowBrowseLayout();
  void ShowEditLayout();
  void ClearAlarmFields();
  void FillSpecificNotificationList();
  void LoadAlarmFields();
  void InsertToken(const QString& token);
  void ShowNodeHint(QTreeWidgetItem* node);
  void CategoryLabelEdited(QTreeWidgetItem* node);
  void RefreshAfterSave(const QString& oldCategoryIndex);

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdSave_Click();
  void cmdAbandon_Click();

  State state_ = State::Browse;
  QString editedCategoryKey_;
  QString editedCategoryText_;
  int caret_ = 0;

  QGroupBox* fraModifyAlarms_ = nullptr;
  QGroupBox* fraAlarmProps_ = nullptr;
  CatalogueTree* tvAlarms_ = nullptr;
  QLineEdit* txtDescription_ = nullptr;
  QPushButton *cmdAdd_ = nullptr, *cmdEdit_ = nullptr, *cmdDelete_ = nullptr, *cmdCancel_ = nullptr;
  QLineEdit *txtSource_ = nullptr, *txtCategory_ = nullptr, *txtUser_ = nullptr, *txtComputer_ = nullptr,
            *txtEventID_ = nullptr, *txtThreshold_ = nullptr, *txtTimeout_ = nullptr;
  std::array<QCheckBox*, 5> chkType_{};
  std::array<QRadioButton*, 2> optMatchEntireDescription_{};
  QPlainTextEdit* txtEventDesc_ = nullptr;
  QComboBox* lstSpecificNotification_ = nullptr;
  QPushButton *cmdSave_ = nullptr, *cmdAbandon_ = nullptr, *cmdTab_ = nullptr, *cmdCRLF_ = nullptr;
  QLabel* lblInstructions_ = nullptr;
};

}  // namespace vardel
