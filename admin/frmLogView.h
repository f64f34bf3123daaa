// The window that lists the monitoring service's own records of the local Application
// log, filtered by type, with the full text of the selected one, a copy to the
// clipboard and an HTML report opened in the browser.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <vector>

#include "admin/core/ServiceLog.h"

namespace vardel {

class frmLogView : public QDialog {
  Q_OBJECT
 public:
  /// The first fetch runs 250 ms after the window opens.
  explicit frmLogView(QWidget* parent = nullptr);

  void LockFormControls();
  void UnlockFormControls();
  /// Reads the service's records anew (the check boxes only filter what was read).
  void FetchVDServiceEvents();
  /// Lists the read records that the check boxes let through.
  void FillVDEventsList();
  /// Shows the selected row's full description.
  void ClickActiveEvent();

  void cmdClipboard_Click();
  void cmdRefresh_Click();
  void cmdExport_Click();

  const std::vector<ServiceLogEntry>& ServiceLogEntries() const { return entries_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ServiceLogFilter Filter() const;
  void ShowRow(QTreeWidgetItem* row);
  void ExportToHTML();

  std::vector<ServiceLogEntry> entries_;
  QGroupBox* fraEvents_ = nullptr;
  QTreeWidget* lvEvents_ = nullptr;
  QPlainTextEdit* txtDescription_ = nullptr;
  std::array<QCheckBox*, 3> chkEventsToShow_{};
  QPushButton* cmdClipboard_ = nullptr;
  QPushButton* cmdRefresh_ = nullptr;
  QPushButton* cmdExport_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
  QTimer* tmrInitialLoad_ = nullptr;
  bool opened_ = false;
};

}  // namespace vardel
