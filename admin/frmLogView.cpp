// The service log view, thin over the reading and report rules of admin/core.
#include "admin/frmLogView.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/ComputerNames.h"

namespace vardel {
namespace {

// The group box's base caption; FetchVDServiceEvents appends the time of the last read record to
// it.
constexpr char kEventsCaption[] = "&Event Log Entries Logged By the Vardel Service";
// Each row keeps its icon number under this role, because ClipboardText needs the event's kind and
// the visible columns hold only the date and the description.
constexpr int kIconRole = Qt::UserRole;

// The list's small icons by their index in the image list: 1 info, 2 warning, 3 error.
QIcon EventIcon(const QWidget* widget, int icon) {
  // Any other number, 0 included, gives an empty icon.
  switch (icon) {
    case 1: return widget->style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case 2: return widget->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case 3: return widget->style()->standardIcon(QStyle::SP_MessageBoxCritical);
    default: return {};
  }
}

}  // namespace

frmLogView::frmLogView(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLogView");
  SetHelpContextId(this, 230);
  setWindowTitle(QStringLiteral("Vardel Log Entries"));
  setWindowIcon(AdminImage(QStringLiteral("viewlogentries")));
  auto* layout = new QVBoxLayout(this);

  fraEvents_ = new QGroupBox(QString::fromLatin1(kEventsCaption));
  fraEvents_->setObjectName("fraEvents");
  auto* events = new QVBoxLayout(fraEvents_);
  lvEvents_ = new QTreeWidget;
  lvEvents_->setObjectName("lvEvents");
  lvEvents_->setColumnCount(2);
  lvEvents_->setHeaderLabels({QStringLiteral("Date and Time"), QStringLiteral("Description")});
  lvEvents_->setRootIsDecorated(false);
  lvEvents_->setUniformRowHeights(true);
  lvEvents_->setIconSize(QSize(16, 16));
  lvEvents_->setColumnWidth(0, 190);
  lvEvents_->header()->setStretchLastSection(true);
  events->addWidget(lvEvents_);
  layout->addWidget(fraEvents_, 3);

  auto* fraDescription = new QGroupBox(QStringLiteral("Full &Description of Selected Event"));
  fraDescription->setObjectName("fraDescription");
  auto* description = new QVBoxLayout(fraDescription);
  txtDescription_ = new QPlainTextEdit;
  txtDescription_->setObjectName("txtDescription");
  txtDescription_->setReadOnly(true);
  description->addWidget(txtDescription_);
  layout->addWidget(fraDescription, 1);

  auto* filters = new QHBoxLayout;
  const char* checks[] = {"&Show Error Events", "Show &Warning Events", "Show &Information Events"};
  // The boxes go error, warning, information, the same order Filter hands to ServiceLogFilter; a
  // click only re-lists what was already read and does not read the log again.
  for (int i = 0; i < 3; ++i) {
    chkEventsToShow_[i] = new QCheckBox(QString::fromLatin1(checks[i]));
    chkEventsToShow_[i]->setObjectName(QStringLiteral("chkEventsToShow_%1").arg(i));
    chkEventsToShow_[i]->setChecked(true);
    filters->addWidget(chkEventsToShow_[i]);
    connect(chkEventsToShow_[i], &QCheckBox::clicked, this, &frmLogView::FillVDEventsList);
  }
  filters->addStretch();
  layout->addLayout(filters);
  auto* controls = new QHBoxLayout;
  auto button = [&](const char* name, const char* text, const char* tip) {
    auto* b = new QPushButton(QString::fromLatin1(text));
    b->setObjectName(QString::fromLatin1(name));
    if (tip) b->setToolTip(QString::fromLatin1(tip));
    b->setAutoDefault(false);
    controls->addWidget(b);
    return b;
  };
  cmdClipboard_ = button("cmdClipboard", "&Copy to Clipboard", "Copy Selected Event To Clipboard");
  cmdRefresh_ = button("cmdRefresh", "&Refresh Log Entries", "Refresh");
  cmdExport_ = button("cmdExport", "E&xport to HTML", "Print Filtered Items");
  controls->addStretch();
  cmdClose_ = button("cmdClose", "Close", nullptr);
  layout->addLayout(controls);

  // Both a click and a keyboard move of the current row show the description; the click also
  // covers pressing the row that is already current, which fires no change.
  connect(lvEvents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { ShowRow(row); });
  connect(lvEvents_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) { ShowRow(row); });
  connect(cmdClipboard_, &QPushButton::clicked, this, &frmLogView::cmdClipboard_Click);
  connect(cmdRefresh_, &QPushButton::clicked, this, &frmLogView::cmdRefresh_Click);
  connect(cmdExport_, &QPushButton::clicked, this, &frmLogView::cmdExport_Click);
  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::close);

  tmrInitialLoad_ = new QTimer(this);
  tmrInitialLoad_->setObjectName("tmrInitialLoad");
  tmrInitialLoad_->setInterval(250);
  tmrInitialLoad_->setSingleShot(true);
  // The first read waits on a single-shot timer, so the window is painted before the busy pointer
  // and the locked controls appear.
  connect(tmrInitialLoad_, &QTimer::timeout, this, [this] {
    BusyPointer busy;
    cmdRefresh_Click();
  });
  resize(860, 580);
}

void frmLogView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show starts the load; showing the window again after hiding it keeps the list
  // as it was.
  if (opened_) return;
  opened_ = true;
  tmrInitialLoad_->start();
}

ServiceLogFilter frmLogView::Filter() const {
  return {chkEventsToShow_[0]->isChecked(), chkEventsToShow_[1]->isChecked(), chkEventsToShow_[2]->isChecked()};
}

void frmLogView::LockFormControls() {
  setCursor(Qt::WaitCursor);
  lvEvents_->setCursor(Qt::WaitCursor);
  for (QWidget* w : std::initializer_list<QWidget*>{lvEvents_, txtDescription_, chkEventsToShow_[0],
                                                     chkEventsToShow_[1], chkEventsToShow_[2], cmdClipboard_,
                                                     cmdRefresh_, cmdExport_})
    w->setEnabled(false);
  // Lets the disabled state and wait cursor paint before the work begins, since that work runs on
  // this thread and blocks painting until it ends.
  QApplication::processEvents();
  // The description is cleared because the list it belongs to is about to change.
  txtDescription_->clear();
}

void frmLogView::UnlockFormControls() {
  unsetCursor();
  lvEvents_->unsetCursor();
  for (QWidget* w : std::initializer_list<QWidget*>{lvEvents_, txtDescription_, chkEventsToShow_[0],
                                                     chkEventsToShow_[1], chkEventsToShow_[2], cmdClipboard_,
                                                     cmdRefresh_, cmdExport_})
    w->setEnabled(true);
  QApplication::processEvents();
}

void frmLogView::FetchVDServiceEvents() {
  std::string lastTime;
  LockFormControls();
  // Reads the local computer's records into entries_ and the time of the last one into lastTime;
  // any other result than the two tested below shows no message and leaves the caption as it was.
  const FetchResult result = FetchServiceLogEntries(LocalComputerName(), &entries_, &lastTime);
  if (result == FetchResult::NotOpened)
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("Vardel could not open the local application log to view events recorded by the "
                                 "Vardel Service."));
  // The caption gains the last record's time, turned into a date, only when the read succeeded.
  if (result == FetchResult::Read)
    fraEvents_->setTitle(QString::fromLatin1(kEventsCaption) + QStringLiteral(" Since ") +
                         QString::fromStdString(GeneralDate(ReaderTimeToDate(lastTime, LocalNow()))));
  // Unlocking runs on every result, so the controls never stay disabled after a failed read.
  UnlockFormControls();
}

void frmLogView::FillVDEventsList() {
  LockFormControls();
  lvEvents_->clear();
  // Hiding the list while rows are added keeps it from repainting once per row.
  lvEvents_->hide();
  const ServiceLogFilter filter = Filter();
  for (const ServiceLogEntry& entry : entries_) {
    // ServiceLogIcon applies the check boxes: 0 means the event's type is filtered out, so no row
    // is made for it.
    const int icon = ServiceLogIcon(entry.TypeOfEvent, filter);
    if (icon == 0) continue;
    auto* row = new QTreeWidgetItem(lvEvents_, QStringList{QString::fromStdString(entry.DateAndTime),
                                                           QString::fromStdString(RowDescription(entry.Description))});
    row->setIcon(0, EventIcon(this, icon));
    row->setData(0, kIconRole, icon);
  }
  lvEvents_->show();
  UnlockFormControls();
  // Once the list is unlocked, the first row becomes current and its description is shown; an
  // empty list leaves the description that LockFormControls cleared.
  if (lvEvents_->topLevelItemCount() > 0) {
    lvEvents_->setCurrentItem(lvEvents_->topLevelItem(0));
    ShowRow(lvEvents_->topLevelItem(0));
  }
  QApplication::processEvents();
}

void frmLogView::ShowRow(QTreeWidgetItem* row) {
  if (!row) return;
  // The column holds the description in the form RowDescription made; RestoreLineBreaks turns it
  // back into multi-line text for the box.
  txtDescription_->setPlainText(QString::fromStdString(RestoreLineBreaks(row->text(1).toStdString())));
}

void frmLogView::ClickActiveEvent() { ShowRow(lvEvents_->currentItem()); }

void frmLogView::cmdClipboard_Click() {
  QTreeWidgetItem* row = lvEvents_->currentItem();
  // Nothing is copied unless a row is both current and selected.
  if (!row || !row->isSelected()) return;
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(ClipboardText(row->data(0, kIconRole).toInt(), row->text(0).toStdString(),
                                                          row->text(1).toStdString())));
}

// The read must come before the fill, since FillVDEventsList lists only what entries_ holds.
void frmLogView::cmdRefresh_Click() {
  FetchVDServiceEvents();
  FillVDEventsList();
}

void frmLogView::cmdExport_Click() {
  // The check is on the listed rows, so a read whose records are all filtered out also gets this
  // warning, even though entries_ holds records.
  if (lvEvents_->topLevelItemCount() == 0) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("Events must be present in order to prepare an HTML report."));
    return;
  }
  ExportToHTML();
}

void frmLogView::ExportToHTML() {
  QFileDialog cdSaveLog(this, QStringLiteral("Save Vardel Service Log Records To..."));
  cdSaveLog.setObjectName("cdSaveLog");
  // Qt's own file dialog is used rather than the platform's, so the name filter and default suffix
  // apply as set here.
  cdSaveLog.setOption(QFileDialog::DontUseNativeDialog);
  cdSaveLog.setAcceptMode(QFileDialog::AcceptSave);
  cdSaveLog.setNameFilter(QStringLiteral("HTML files (*.htm)"));
  cdSaveLog.setDefaultSuffix(QStringLiteral("htm"));
  cdSaveLog.selectFile(QStringLiteral("Vardel_Service_Log_Entries.htm"));
  // Cancelling, or accepting with no file chosen, ends the export with nothing written.
  if (cdSaveLog.exec() != QDialog::Accepted || cdSaveLog.selectedFiles().isEmpty()) return;
  const std::string file = cdSaveLog.selectedFiles().front().toStdString();
  LockFormControls();
  // The report is built from entries_ and the current filter, not from the rows on screen,
  // together with the local computer's name and the present time.
  const bool written = WriteServiceLogReport(file, LocalComputerName(), GeneralDate(LocalNow()), entries_, Filter());
  UnlockFormControls();
  if (!written) {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("The report could not be written to ") + QString::fromStdString(file));
    return;
  }
  // Only a report that was written is opened, by handing its path to OpenUrl.
  OpenUrl(this, file);
}

}  // namespace vardel
