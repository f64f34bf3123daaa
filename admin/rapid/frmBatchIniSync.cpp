// The agent configuration sync window over the agent configuration rules.
#include "admin/rapid/frmBatchIniSync.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/rapid/core/AgentConfig.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

// Runs the agent configuration sync once over the agent computers and shows a row for each result.
// The constructor builds the window with all buttons disabled and starts a single-shot 600 ms
// timer. InitForm sets the progress range from the agent machine count and shows the wait cursor.
// The timer handler then calls SyncAllAgentConfigs, whose per-row callback adds a row and advances
// the bar. Each row keeps its detail text under this role for the double-click message.
constexpr int kDetailRole = Qt::UserRole;

struct StatusLook {
  const char* text;
  const char* picture;
};

// Maps a sync status to its label and image name: LocalFile and Structure both show as Error,
// Remote as Warning. A value outside the cases falls through to empty strings, which gives a row
// with no label and no icon.
StatusLook Look(AgentSyncStatus status) {
  switch (status) {
    case AgentSyncStatus::Success:
      return {"Success", "success"};
    case AgentSyncStatus::LocalFile:
    case AgentSyncStatus::Structure:
      return {"Error", "error"};
    case AgentSyncStatus::Remote:
      return {"Warning", "warning"};
  }
  return {"", ""};
}

}  // namespace

frmBatchIniSync::frmBatchIniSync(QWidget* parent) : QDialog(parent) {
  setObjectName("frmBatchIniSync");
  setWindowTitle("Vardel Agent Configuration ");
  auto* layout = new QVBoxLayout(this);
  lblTitle_ = new QLabel("Vardel Agent Configuration on Remote Machines");
  lblTitle_->setObjectName("lblTitle");
  QFont title = lblTitle_->font();
  title.setBold(true);
  lblTitle_->setFont(title);
  lblStatus_ = new QLabel("Standby ... Updating Ini Files ...");
  lblStatus_->setObjectName("lblStatus");
  layout->addWidget(lblTitle_);
  layout->addWidget(lblStatus_);
  fraResults_ = new QGroupBox("&Update Results: (double click for detail)");
  fraResults_->setObjectName("fraResults");
  auto* results = new QVBoxLayout(fraResults_);
  lvwResults_ = new QTreeWidget;
  lvwResults_->setObjectName("lvwResults");
  lvwResults_->setRootIsDecorated(false);
  lvwResults_->setHeaderLabels({"Result", "Computer", "Status"});
  lvwResults_->setToolTip("Double click on an entry to find out more about its status");
  lvwResults_->setColumnWidth(0, 110);
  lvwResults_->setColumnWidth(1, 200);
  results->addWidget(lvwResults_);
  layout->addWidget(fraResults_, 1);
  prgStatus_ = new QProgressBar;
  prgStatus_->setObjectName("prgStatus");
  layout->addWidget(prgStatus_);
  fraGrouper_ = new QGroupBox;
  fraGrouper_->setObjectName("fraGrouper");
  auto* buttons = new QHBoxLayout(fraGrouper_);
  cmdBack_ = new QPushButton("< &Back");
  cmdBack_->setObjectName("cmdBack");
  cmdCancel_ = new QPushButton("&Cancel");
  cmdCancel_->setObjectName("cmdCancel");
  cmdExit_ = new QPushButton("&Exit");
  cmdExit_->setObjectName("cmdExit");
  cmdHelp_ = new QPushButton("&Help");
  cmdHelp_->setObjectName("cmdHelp");
  buttons->addWidget(cmdHelp_);
  buttons->addStretch();
  for (QPushButton* b : {cmdBack_, cmdCancel_, cmdExit_}) buttons->addWidget(b);
  // Every button starts disabled so nothing can interrupt the pass. When it ends, only Exit,
  // Cancel and Help are enabled; Back stays disabled throughout.
  for (QPushButton* b : {cmdBack_, cmdCancel_, cmdExit_, cmdHelp_}) b->setEnabled(false);
  layout->addWidget(fraGrouper_);
  SetHelpContextId(this, 460);
  resize(520, 420);

  tmrPause_.setObjectName("tmrPause");
  tmrPause_.setSingleShot(true);
  tmrPause_.setInterval(600);
  connect(&tmrPause_, &QTimer::timeout, this, &frmBatchIniSync::tmrPause_Timer);
  connect(lvwResults_, &QTreeWidget::itemDoubleClicked, this, [this] { lvwResults_DblClick(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &frmBatchIniSync::cmdCancel_Click);
  // Exit shares the Cancel handler, so both stop the timer and restore the cursor before closing.
  connect(cmdExit_, &QPushButton::clicked, this, &frmBatchIniSync::cmdCancel_Click);
  // The timer starts here, not in InitForm, so InitForm has to run before the event loop reaches
  // the timeout; the pass advances the progress range that InitForm sets.
  tmrPause_.start();
}

bool frmBatchIniSync::InitForm() {
  const auto count = LoadAgentMachines(RegistryAccess).size();
  lblStatus_->setText(QString("Standby ... Updating Vardel Agent Configuration for %1 Computers ...").arg(count));
  // Each row the sync reports adds one to the bar, so the bar ends full only when the sync reports
  // as many rows as this count.
  prgStatus_->setRange(0, static_cast<int>(count));
  prgStatus_->setValue(0);
  lvwResults_->hide();
  cmdBack_->setEnabled(false);
  cmdCancel_->setEnabled(true);
  // The wait cursor set here is removed either at the end of the pass or by Cancel. Both check for
  // an override cursor first, so a second removal does nothing.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::processEvents();
  return true;
}

void frmBatchIniSync::tmrPause_Timer() {
  tmrPause_.stop();
  int synchronized = 0;
  // With no configuration connection the sync is skipped and the window reports 0 computers
  // synchronized.
  if (ConfigConnection)
    SyncAllAgentConfigs(*ConfigConnection, RegistryAccess, [&](const AgentSyncRow& row) {
      const QString computer = QString::fromStdString(row.computer);
      const StatusLook look = Look(row.status);
      auto* item = new QTreeWidgetItem(lvwResults_,
                                       QStringList{look.text, computer, QString::number(static_cast<int>(row.status))});
      item->setIcon(0, AdminImage(look.picture));
      item->setData(0, kDetailRole, QString::fromStdString(row.detail));
      // Only Success rows add to the synchronized total. Warnings and errors still get a row and a
      // progress step.
      if (row.status == AgentSyncStatus::Success) ++synchronized;
      prgStatus_->setValue(prgStatus_->value() + 1);
      // Repaints the new row and the bar between computers while user input is held back, so
      // clicks cannot reach the window during the pass.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
  lblStatus_->setText(QString("Update Complete ... %1 computers synchronized ...").arg(synchronized));
  for (QPushButton* b : {cmdExit_, cmdCancel_, cmdHelp_}) b->setEnabled(true);
  lvwResults_->show();
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  QApplication::processEvents();
}

void frmBatchIniSync::lvwResults_DblClick() {
  QTreeWidgetItem* row = lvwResults_->currentItem();
  // A double click with no current row shows nothing.
  if (!row) return;
  VardelMessage(this, QMessageBox::Information, row->data(0, kDetailRole).toString());
}

void frmBatchIniSync::cmdCancel_Click() {
  tmrPause_.stop();
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  reject();
}

}  // namespace vardel
