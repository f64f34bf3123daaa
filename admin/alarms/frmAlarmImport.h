// The import dialog: the alarms of an export file listed, looked at, dropped, and the
// rest written into the catalogue.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <map>

#include "admin/alarms/core/AlarmExchange.h"
#include "common/PrivateProfile.h"

namespace vardel {

class frmAlarmImport : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlarmImport(QWidget* parent = nullptr);

  /// Esc and the close box: while an entry is open they abandon it, as Abandon does;
  /// otherwise they close the dialog.
  void reject() override;

 private:
  void SetImportListMode(bool listItems);
  void LoadImportList(const QString& path);
  void ShowItemDetails();
  void ShowListPage();

  void cmdBrowse_Click();
  void cmdView_Click();
  void cmdDelete_Click();
  void cmdImport_Click();

  PrivateProfile file_;
  ImportList list_;

  QGroupBox* fraImport_ = nullptr;
  QLineEdit* txtFile_ = nullptr;
  QPushButton* cmdBrowse_ = nullptr;
  QTreeWidget* lvwItemsToImport_ = nullptr;
  QPushButton *cmdView_ = nullptr, *cmdDelete_ = nullptr, *cmdImport_ = nullptr, *cmdCancel_ = nullptr;
  QGroupBox* fraAlarmProps_ = nullptr;
  std::map<QString, QLabel*> values_;
  QPushButton* cmdAbandon_ = nullptr;
};

}  // namespace vardel
