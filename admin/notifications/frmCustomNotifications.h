// The custom message template editor: the list of templates with previews, and one
// template's name, subject and body with the placeholder insert.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace vardel {

class frmCustomNotifications : public QDialog {
  Q_OBJECT
 public:
  explicit frmCustomNotifications(QWidget* parent = nullptr);

  /// Esc and the close box: while an entry is open they abandon it, as Abandon does;
  /// otherwise they close the dialog.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillTemplateList();
  void SetListMode(bool browsing);
  void ClearTemplateFields();
  void LoadTemplateFields();
  void SelectFirstAndPreview();
  void Preview(QTreeWidgetItem* item);
  void RecordInsertionPoint(QWidget* box);

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdSave_Click();
  void cmdInsert_Click();

  int editMode_ = 0;
  QString editedTemplateName_;
  /// The box and caret offset at which Insert places a placeholder; none recorded yet.
  QWidget* insertionBox_ = nullptr;
  int insertionCaret_ = 0;

  QGroupBox* fraCustomNotificationProps_ = nullptr;
  QGroupBox* fraModifyCustomNotifications_ = nullptr;
  QLineEdit* txtName_ = nullptr;
  QLineEdit* txtSubject_ = nullptr;
  QPlainTextEdit* txtBody_ = nullptr;
  QComboBox* cmbPlaceholders_ = nullptr;
  QTreeWidget* lvwCustomNotifications_ = nullptr;
  QLineEdit* txtSubjectExpanded_ = nullptr;
  QPlainTextEdit* txtBodyExpanded_ = nullptr;
  QPushButton* cmdSave_ = nullptr;
  QPushButton* cmdAbandon_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace vardel
