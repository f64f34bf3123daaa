// The last page of each wizard: the run, one row per unit with its true outcome, and
// the detail of a row on a double click.
#include <QApplication>
#include <QHeaderView>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/frmVDMain.h"
#include "admin/wizards/WizardPages.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Each result row keeps its outcome code under this role on column 0, so the detail box can tell
// success from error later.
constexpr int kCodeRole = Qt::UserRole;

// An empty WizardList counts as zero units.
std::size_t Count(const WizardList& list) { return list ? list->size() : 0; }

}  // namespace

ResultsPage::ResultsPage(std::string_view name) : WizardPage(name) {
  // The kind is chosen by page name; any name other than the three listed becomes Audit.
  kind_ = name == "frmBatchLogAdd6"     ? Kind::Add
          : name == "frmBatchLogEdit6"  ? Kind::Edit
          : name == "frmBatchSettings4" ? Kind::Settings
                                        : Kind::Audit;
  lblStatus_ = new QLabel;
  lblStatus_->setObjectName("lblStatus");
  prgStatus_ = new QProgressBar;
  prgStatus_->setObjectName("prgStatus");
  fraResults_ = new QGroupBox(kind_ == Kind::Add    ? "&Configuration Results: (double click for detail)"
                              : kind_ == Kind::Edit ? "&Reconfiguration Results: (double click for detail)"
                                                    : "&Unification Results: (double click for detail)");
  fraResults_->setObjectName("fraResults");
  lvwResults_ = new QTreeWidget;
  lvwResults_->setObjectName("lvwResults");
  lvwResults_->setRootIsDecorated(false);
  lvwResults_->setToolTip("Double click on an entry to find out more about its status");
  // The audit results have no Log column. In both layouts Status is the last column, which AddRow
  // and DetailText rely on.
  lvwResults_->setHeaderLabels(kind_ == Kind::Audit ? QStringList{"Result", "Computer", "Status"}
                                                    : QStringList{"Result", "Computer", "Log", "Status"});
  lvwResults_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  (new QVBoxLayout(fraResults_))->addWidget(lvwResults_);
  lblInstructions_->hide();  // the results pages have no instructions
  Body()->addWidget(lblStatus_);
  Body()->addWidget(prgStatus_);
  Body()->addWidget(fraResults_, 1);
  // Every button starts disabled. When the run ends only Exit and Help come back, so Back and
  // Cancel stay off for good.
  for (QPushButton* b : {cmdBack_, cmdNext_, cmdCancel_, cmdHelp_}) b->setEnabled(false);
  // Exit ends the wizard exactly as Cancel does.
  disconnect(cmdNext_, nullptr, this, nullptr);
  connect(cmdNext_, &QPushButton::clicked, this, &ResultsPage::reject);
  connect(lvwResults_, &QTreeWidget::itemDoubleClicked, this, &ResultsPage::lvwResults_DblClick);
  // The 600 ms single-shot pause lets exec show the page with its status and progress bar before
  // the run blocks the event loop.
  tmrPause_.setSingleShot(true);
  tmrPause_.setInterval(600);
  connect(&tmrPause_, &QTimer::timeout, this, &ResultsPage::tmrPause_Timer);
  tmrPause_.start();
}

bool ResultsPage::InitForm() {
  std::size_t items = 0;
  QString status;
  switch (kind_) {
    case Kind::Add:
      // Add and Settings count one unit per computer per log type: 3 log types on 4 computers
      // gives 12. Edit and Audit count computers only.
      items = static_cast<std::size_t>(WizardLogTypeCount) * Count(WizardComputers);
      status = QString("Standby ... Preparing to watch %1 logs with Vardel ...").arg(items);
      break;
    case Kind::Edit:
      items = Count(WizardComputers);
      status = QString("Standby ... Preparing to edit the alarms and notifications for %1 logs with Vardel ...")
                   .arg(items);
      break;
    case Kind::Settings:
      items = static_cast<std::size_t>(WizardLogTypeCount) * Count(SettingsComputers);
      status = QString("Standby ... Unifying log settings on %1 logs with Vardel ...").arg(items);
      break;
    case Kind::Audit:
      items = Count(AuditComputers);
      status = QString("Standby ... Unifying audit policies on %1 computers with Vardel ...").arg(items);
      break;
  }
  lblStatus_->setText(status);
  // With zero units the range is 0 to 0, which QProgressBar shows as a busy indicator.
  prgStatus_->setRange(0, static_cast<int>(items));
  prgStatus_->setValue(0);
  fraResults_->hide();
  // busy_ keeps the override cursor pushed only once; the timer or the destructor pops it exactly
  // once.
  if (!busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  busy_ = true;
  return true;
}

// Pops the wait cursor if the page is destroyed before its run ends.
ResultsPage::~ResultsPage() {
  if (busy_) QApplication::restoreOverrideCursor();
}

void ResultsPage::tmrPause_Timer() {
  std::vector<WizardOutcome> outcomes;
  // Each outcome is kept for the summary text and shown as a row the moment the run reports it.
  const OutcomeReport report = [this, &outcomes](const WizardOutcome& o) {
    outcomes.push_back(o);
    AddRow(o);
  };
  switch (kind_) {
    case Kind::Add:
      RunAddWizard(*ConfigConnection, RegistryAccess, NetApiControl, ChannelReader, IsVistaHost, report);
      break;
    case Kind::Edit:
      RunEditWizard(*ConfigConnection, RegistryAccess, report);
      break;
    case Kind::Settings:
      RunLogSettingsWizard(report);
      break;
    case Kind::Audit:
      RunAuditWizard(NetApiControl, report);
      break;
  }
  // Keys and clicks given during the run reach the page while its buttons are still
  // disabled and it still refuses to close: none of them ends the page as the results
  // appear.
  QApplication::processEvents();
  // Set only after the pending events are drained, so a close request that arrives during the
  // drain is still ignored by reject.
  finished_ = true;
  lblStatus_->setText(QString::fromStdString(RunDoneText(info_.name, outcomes)));
  // The run is over: Exit (or Esc, or the close box) leaves; there is nothing to cancel.
  for (QPushButton* b : {cmdNext_, cmdHelp_}) b->setEnabled(true);
  fraResults_->show();
  if (busy_) QApplication::restoreOverrideCursor();
  busy_ = false;
  QApplication::processEvents();
}

// Code 0 is a success and any other code is an error. Each row advances the bar by one, and
// repaint draws it at once because the run is blocking the event loop.
void ResultsPage::AddRow(const WizardOutcome& o) {
  const bool success = o.code == 0;
  QStringList texts{success ? "Success" : "Error", QString::fromStdString(o.computer)};
  if (kind_ != Kind::Audit) texts << QString::fromStdString(o.log);
  texts << QString::fromStdString(o.status);
  auto* row = new QTreeWidgetItem(lvwResults_, texts);
  row->setIcon(0, AdminImage(success ? "success" : "error"));
  row->setData(0, kCodeRole, o.code);
  // The tooltip goes on the last column, whichever layout is in use.
  row->setToolTip(static_cast<int>(texts.size()) - 1, texts.back());  // a long error reads in full
  prgStatus_->setValue(prgStatus_->value() + 1);
  prgStatus_->repaint();
}

// Code 0 on Add gives the short text when the status equals kRegistered and appends the status
// otherwise. Code 1 on Add means the log is already registered. Every other failure gives a
// general sentence, a blank line, then the status.
QString ResultsPage::DetailText(const QTreeWidgetItem* row) const {
  const int code = row->data(0, kCodeRole).toInt();
  const QString status = row->text(lvwResults_->columnCount() - 1);
  QString text;
  switch (kind_) {
    case Kind::Add:
      if (code == 0)
        return status == QString::fromUtf8(kRegistered.data(), kRegistered.size())
                   ? "This log was added successfully."
                   : "This log was added successfully.\n\n" + status;
      if (code == 1) return "This log is already currently registered in the Vardel database.";
      text = "An error occured while attempting to add this entry to the Vardel database.";
      break;
    case Kind::Edit:
      if (code == 0) return "The alarms, events to ignore and notifications of this log were replaced successfully.";
      text = "An error occured while attempting to change this entry in the Vardel database.  Its earlier alarms, "
             "events to ignore and notifications are kept.";
      break;
    case Kind::Settings:
      if (code == 0) return "The log settings you entered were applied to this log successfully.";
      text = "The log settings you entered could not be applied to this log.";
      break;
    case Kind::Audit:
      if (code == 0) return "The new audit policy was applied successfully.";
      text = "The new audit policy could not be applied to this machine.";
      break;
  }
  return text + "\n\n" + status;
}

void ResultsPage::lvwResults_DblClick() {
  // Reads the current item rather than the clicked one and does nothing when there is none.
  const QTreeWidgetItem* row = lvwResults_->currentItem();
  if (!row) return;
  VardelMessage(this, row->data(0, kCodeRole).toInt() == 0 ? QMessageBox::Information : QMessageBox::Warning,
                DetailText(row));
}

void ResultsPage::reject() {
  // Before the run is over, Esc and the close box do nothing: the wizard is not left
  // without its run, nor the run's results unseen.
  if (!finished_) return;
  // Only the add and edit wizards tell the main window that they have finished.
  if ((kind_ == Kind::Add || kind_ == Kind::Edit) && MainWindow()) MainWindow()->BatchLogWizardComplete();
  WizardPage::reject();
}

}  // namespace vardel
