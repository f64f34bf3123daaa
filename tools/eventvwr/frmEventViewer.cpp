// The event viewer's window.
#include "tools/eventvwr/frmEventViewer.h"

#include <QDateTime>
#include <QHeaderView>
#include <QSplitter>
#include <QStatusBar>

#include "platform/core/Site.h"

namespace vardel {

frmEventViewer::frmEventViewer(std::string computer, QWidget* parent)
    : QMainWindow(parent), computer_(platform::NormalizeComputerName(computer)) {
  setObjectName("frmEventViewer");
  setWindowTitle(QStringLiteral("Event Viewer - %1").arg(QString::fromStdString(computer_)));
  resize(1000, 600);
  auto* splitter = new QSplitter;
  lstLogs_ = new QListWidget;
  lstLogs_->setObjectName("lstLogs");
  tblRecords_ = new QTableWidget(0, 7);
  tblRecords_->setObjectName("tblRecords");
  tblRecords_->setHorizontalHeaderLabels(
      {"Type", "Date and Time", "Source", "Category", "Event", "Computer", "Description"});
  tblRecords_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblRecords_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblRecords_->verticalHeader()->setVisible(false);
  tblRecords_->horizontalHeader()->setStretchLastSection(true);
  splitter->addWidget(lstLogs_);
  splitter->addWidget(tblRecords_);
  splitter->setStretchFactor(1, 4);
  setCentralWidget(splitter);
  lblStatus_ = new QLabel;
  lblStatus_->setObjectName("lblStatus");
  // Plain text, so a computer name that contains markup is shown as written.
  lblStatus_->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(lblStatus_, 1);
  // Connected before the list is filled, so setCurrentRow(0) below loads the first log's records
  // during construction.
  connect(lstLogs_, &QListWidget::currentRowChanged, this, &frmEventViewer::lstLogs_CurrentRowChanged);

  // An unreachable computer leaves the list and the table empty, with only the status message.
  if (!platform::FindComputer(computer_)) {
    lblStatus_->setText(QStringLiteral("The computer %1 cannot be reached.").arg(QString::fromStdString(computer_)));
    return;
  }
  logs_ = ListLogs(computer_);
  for (const ViewerLog& log : logs_) lstLogs_->addItem(QString::fromStdString(log.name));
  if (logs_.empty()) lblStatus_->setText(QStringLiteral("The computer has no event logs."));
  else lstLogs_->setCurrentRow(0);
}

void frmEventViewer::lstLogs_CurrentRowChanged(int row) {
  // Clearing first means a row of -1 (no selection) or an out-of-range row shows no stale records.
  tblRecords_->setRowCount(0);
  if (row < 0 || row >= static_cast<int>(logs_.size())) return;
  const ViewerRecords read = ReadLog(logs_[static_cast<std::size_t>(row)].file);
  tblRecords_->setRowCount(static_cast<int>(read.records.size()));
  int r = 0;
  for (const ViewerRecord& record : read.records) {
    // The order must match the seven header labels. The time is shown in local time.
    const QString cells[] = {QString::fromStdString(record.type),
                             QDateTime::fromSecsSinceEpoch(record.time).toString("M/d/yyyy h:mm:ss AP"),
                             QString::fromStdString(record.source), QString::fromStdString(record.category),
                             QString::number(record.eventId), QString::fromStdString(record.computer),
                             QString::fromStdString(record.description)};
    for (int c = 0; c < 7; ++c) tblRecords_->setItem(r, c, new QTableWidgetItem(cells[c]));
    ++r;
  }
  QString status = QStringLiteral("%1 event(s)").arg(read.records.size());
  // Only the number of problems is shown, not their text. For example, 12 records and 2 problems
  // give "12 event(s); 2 damaged part(s) skipped".
  if (!read.problems.empty()) status += QStringLiteral("; %1 damaged part(s) skipped").arg(read.problems.size());
  lblStatus_->setText(status);
}

}  // namespace vardel
