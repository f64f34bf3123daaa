// The suppression filter dialog.
#include "console/frmDropFilters.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/ConsoleUi.h"
#include "console/core/FilterEditor.h"
#include "console/frmServer.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {

// Goes through the civil fields, so the QDateTime is built in local time with whole seconds.
QDateTime FromSerial(double serial) {
  const CivilTime c = ToCivil(FromSerialDate(serial));
  return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second));
}

// The inverse of FromSerial. Milliseconds in the picker are dropped because only whole seconds go
// into the civil time.
double ToSerial(const QDateTime& value) {
  return ToSerialDate(FromCivil({value.date().year(), value.date().month(), value.date().day(), value.time().hour(),
                                 value.time().minute(), value.time().second()}));
}

// `limit` caps what can be typed, not what setText may later be given in code.
QLineEdit* Field(const char* name, int limit) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(limit);
  return edit;
}

}  // namespace

// The server window is the parent, so it owns the dialog. The widgets below are created without a
// parent and pass to the dialog when their layouts attach.
frmDropFilters::frmDropFilters(frmServer& server) : QDialog(&server), server_(server) {
  setObjectName("frmDropFilters");
  auto* layout = new QVBoxLayout(this);

  fraFilters_ = new QGroupBox(QStringLiteral("Suppression &Filters"));
  fraFilters_->setObjectName("fraFilters");
  auto* managerLayout = new QHBoxLayout(fraFilters_);
  lstFilters_ = new QTreeWidget;
  lstFilters_->setObjectName("lstFilters");
  lstFilters_->setHeaderLabels({QStringLiteral("Name")});
  lstFilters_->setRootIsDecorated(false);
  lstFilters_->header()->setSectionsClickable(true);
  managerLayout->addWidget(lstFilters_, 1);
  auto* managerButtons = new QVBoxLayout;
  cmdAdd_ = new QPushButton(QStringLiteral("&Add"));
  cmdAdd_->setObjectName("cmdAdd");
  cmdEdit_ = new QPushButton(QStringLiteral("&Edit"));
  cmdEdit_->setObjectName("cmdEdit");
  cmdDelete_ = new QPushButton(QStringLiteral("&Delete"));
  cmdDelete_->setObjectName("cmdDelete");
  managerButtons->addWidget(cmdAdd_);
  managerButtons->addWidget(cmdEdit_);
  managerButtons->addWidget(cmdDelete_);
  managerButtons->addStretch();
  managerLayout->addLayout(managerButtons);
  layout->addWidget(fraFilters_);

  lblFilterName_ = new QLabel(QStringLiteral("Su&ppression Filter Name:"));
  txtFilterName_ = Field("txtFilterName", 29);
  lblFilterName_->setBuddy(txtFilterName_);
  layout->addWidget(lblFilterName_);
  layout->addWidget(txtFilterName_);
  lblInstructions_ = new QLabel(QStringLiteral("Leave all fields blank that should not be used when filtering log records."));
  lblInstructions_->setObjectName("lblInstructions");
  layout->addWidget(lblInstructions_);

  fraProperties_ = new QGroupBox(QStringLiteral("Suppression Filter Properties"));
  fraProperties_->setObjectName("fraProperties");
  auto* form = new QFormLayout(fraProperties_);
  auto* dateRow = new QHBoxLayout;
  optYes_ = new QRadioButton(QStringLiteral("&Yes"));
  optYes_->setObjectName("optFilterByDate_0");
  optNo_ = new QRadioButton(QStringLiteral("&No"));
  optNo_->setObjectName("optFilterByDate_1");
  dateRow->addWidget(optYes_);
  dateRow->addWidget(optNo_);
  form->addRow(QStringLiteral("Filter By Date"), dateRow);
  const QDateTime now = QDateTime::currentDateTime();
  dtpBeginDate_ = new QDateTimeEdit(now);
  dtpBeginDate_->setObjectName("dtpBeginDate");
  dtpEndDate_ = new QDateTimeEdit(now);
  dtpEndDate_->setObjectName("dtpEndDate");
  // Both pickers show a 12-hour clock with seconds. Their seconds reach the file through ToSerial.
  for (QDateTimeEdit* picker : {dtpBeginDate_, dtpEndDate_}) picker->setDisplayFormat("MMMM dd yyyy hh:mm:ss AP");
  form->addRow(QStringLiteral("&Beginning Date:"), dtpBeginDate_);
  form->addRow(QStringLiteral("&Ending Date:"), dtpEndDate_);
  auto* types = new QHBoxLayout;
  const char* typeCaptions[] = {"&Information", "&Warning", "Err&or", "&Failure Audit", "Success &Audit"};
  // Box i stands for bit 1 << i of TypeMask. InitFormAsQuickAdd, cmdEdit_Click and ReadEditor all
  // rely on this order.
  for (std::size_t i = 0; i < 5; ++i) {
    chkType_[i] = new QCheckBox(QString::fromLatin1(typeCaptions[i]));
    chkType_[i]->setObjectName(QStringLiteral("chkType_%1").arg(i));
    types->addWidget(chkType_[i]);
  }
  // A label of a row of boxes has no buddy of its own: Alt+T goes to the first box.
  auto* typeLabel = new QLabel(QStringLiteral("&Type:"));
  typeLabel->setBuddy(chkType_[0]);
  form->addRow(typeLabel, types);
  txtSource_ = Field("txtSource", 29);
  txtCategory_ = Field("txtCategory", 49);
  txtUser_ = Field("txtUser", 49);
  txtComputer_ = Field("txtComputer", 29);
  // Twelve characters hold the longest 32-bit value, "-2147483648", with one to spare for a blank.
  txtEventID_ = Field("txtEventID", 12);
  form->addRow(QStringLiteral("&Source:"), txtSource_);
  form->addRow(QStringLiteral("&Category:"), txtCategory_);
  form->addRow(QStringLiteral("&User:"), txtUser_);
  form->addRow(QStringLiteral("Com&puter:"), txtComputer_);
  form->addRow(QStringLiteral("E&vent ID:"), txtEventID_);
  layout->addWidget(fraProperties_);

  auto* buttons = new QHBoxLayout;
  cmdOK_ = new QPushButton(QStringLiteral("OK"));
  cmdOK_->setObjectName("cmdOK");
  cmdCancel_ = new QPushButton(QStringLiteral("&Cancel"));
  cmdCancel_->setObjectName("cmdCancel");
  buttons->addStretch();
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  layout->addLayout(buttons);

  connect(cmdAdd_, &QPushButton::clicked, this, &frmDropFilters::cmdAdd_Click);
  connect(cmdEdit_, &QPushButton::clicked, this, &frmDropFilters::cmdEdit_Click);
  connect(cmdDelete_, &QPushButton::clicked, this, &frmDropFilters::cmdDelete_Click);
  connect(cmdOK_, &QPushButton::clicked, this, &frmDropFilters::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmDropFilters::cmdCancel_Click);
  // Only Yes is connected. Checking No unchecks Yes, and that also emits toggled, so both choices
  // reach the handler.
  connect(optYes_, &QRadioButton::toggled, this, &frmDropFilters::optFilterByDate_Click);
  connect(lstFilters_->header(), &QHeaderView::sectionClicked, this, &frmDropFilters::lstFilters_ColumnClick);
}

// Shows the editor with No chosen, so the date pickers start disabled.
void frmDropFilters::InitForm() {
  mode_ = Opening;
  optNo_->setChecked(true);
  optFilterByDate_Click();
  ShowEditorView(Opening);
}

void frmDropFilters::InitFormAsManager() {
  // The file is opened again before FillList reads its slots, so the list shows what is on disk.
  server_.Session().OpenSuppressionFile();
  FillList();
  ShowManagerView();
}

void frmDropFilters::InitFormAsQuickAdd(const CurrentMessage& m) {
  server_.Session().OpenSuppressionFile();
  FillList();
  // ClearEditor empties EditedFilterName and all fields, so nothing from an earlier filter leaks
  // into the proposal.
  ClearEditor();
  const SuppressionFilter proposed = QuickAddFilter(m);
  txtEventID_->setText(QString::number(proposed.EventID));
  // A source may fill all 30 characters of the record; cut to the typing limit the
  // filter would never match it.
  txtSource_->setMaxLength(static_cast<int>(kFilterSourceWidth));
  txtSource_->setText(QString::fromStdString(proposed.Source));
  txtFilterName_->setText(QString::fromStdString(proposed.FilterName));
  for (std::size_t i = 0; i < 5; ++i)
    if (proposed.TypeMask & (1 << i)) chkType_[i]->setChecked(true);
  // In Adding mode, OK appends a new slot rather than overwriting the current list item.
  ShowEditorView(Adding);
}

// Slots are numbered from 1 to SlotCount. A slot that cannot be read, or whose name is empty once
// nulls are stripped, is treated as free and not listed. Each item keeps its slot number under
// Qt::UserRole, so edit and delete still find the right record after the list is sorted.
void frmDropFilters::FillList() {
  lstFilters_->clear();
  SuppressionFile& file = server_.Session().Suppression();
  // cmdOK_Click appends new filters at slotCount_ + 1, after every slot counted here, free ones
  // included.
  slotCount_ = file.SlotCount();
  for (std::int32_t slot = 1; slot <= slotCount_; ++slot) {
    const auto filter = file.ReadSlot(slot);
    if (!filter || StripNulls(filter->FilterName).empty()) continue;
    auto* entry = new QTreeWidgetItem(lstFilters_, {QString::fromStdString(StripNulls(filter->FilterName))});
    entry->setData(0, Qt::UserRole, slot);
  }
  UpdateButtons();
}

// With an empty list, Edit, Delete and the list itself are disabled, since each acts on a chosen
// item.
void frmDropFilters::UpdateButtons() {
  const bool any = lstFilters_->topLevelItemCount() > 0;
  cmdEdit_->setEnabled(any);
  cmdDelete_->setEnabled(any);
  lstFilters_->setEnabled(any);
}

void frmDropFilters::ShowManagerView() {
  mode_ = Manager;
  setWindowTitle(QStringLiteral("Manage Suppression Filters"));
  fraFilters_->setVisible(true);
  for (QWidget* w : std::initializer_list<QWidget*>{lblFilterName_, txtFilterName_, lblInstructions_, cmdOK_, fraProperties_})
    w->setVisible(false);
  cmdCancel_->setText(QStringLiteral("&Close"));
  UpdateButtons();
}

// The list is hidden while editing, so its current item stays the one being edited until OK or
// Cancel.
void frmDropFilters::ShowEditorView(Mode mode) {
  mode_ = mode;
  setWindowTitle(QStringLiteral("Create/Edit A Suppression Filter"));
  fraFilters_->setVisible(false);
  for (QWidget* w : std::initializer_list<QWidget*>{lblFilterName_, txtFilterName_, lblInstructions_, cmdOK_, fraProperties_})
    w->setVisible(true);
  cmdCancel_->setText(QStringLiteral("&Cancel"));
}

void frmDropFilters::ClearEditor() {
  EditedFilterName.clear();
  txtFilterName_->clear();
  optNo_->setChecked(true);
  optFilterByDate_Click();
  for (QLineEdit* edit : {txtSource_, txtCategory_, txtUser_, txtComputer_, txtEventID_}) edit->clear();
  for (QCheckBox* box : chkType_) box->setChecked(false);
}

void frmDropFilters::optFilterByDate_Click() {
  dtpBeginDate_->setEnabled(optYes_->isChecked());
  dtpEndDate_->setEnabled(optYes_->isChecked());
}

void frmDropFilters::cmdAdd_Click() {
  ClearEditor();
  ShowEditorView(Adding);
}

void frmDropFilters::cmdEdit_Click() {
  QTreeWidgetItem* entry = lstFilters_->currentItem();
  // Without a chosen filter there is nothing to edit.
  if (!entry) return;
  ClearEditor();
  const auto filter = server_.Session().Suppression().ReadSlot(entry->data(0, Qt::UserRole).toInt());
  if (!filter) return;
  EditedFilterName = QString::fromStdString(StripNulls(filter->FilterName));
  txtFilterName_->setText(EditedFilterName);
  // Record fields are blank-padded, so they are trimmed before being shown; otherwise the padding
  // would be typed back on save.
  txtUser_->setText(QString::fromStdString(std::string(platform::TrimBlanks(filter->User))));
  txtSource_->setText(QString::fromStdString(std::string(platform::TrimBlanks(filter->Source))));
  txtCategory_->setText(QString::fromStdString(std::string(platform::TrimBlanks(filter->Category))));
  txtComputer_->setText(QString::fromStdString(std::string(platform::TrimBlanks(filter->Computer))));
  // An event ID of -1 means any event and is shown as an empty field, the same text that
  // FilterEventIdOf turns back into -1.
  if (filter->EventID != -1) txtEventID_->setText(QString::number(filter->EventID));
  for (std::size_t i = 0; i < 5; ++i) chkType_[i]->setChecked((filter->TypeMask & (1 << i)) != 0);
  // Any nonzero value counts as filtering by date. Otherwise ClearEditor has already chosen No.
  if (filter->FilterByDate != 0) {
    optYes_->setChecked(true);
    dtpBeginDate_->setDateTime(FromSerial(filter->BeginDate));
    dtpEndDate_->setDateTime(FromSerial(filter->EndDate));
  }
  ShowEditorView(Editing);
}

void frmDropFilters::cmdDelete_Click() {
  QTreeWidgetItem* entry = lstFilters_->currentItem();
  if (!entry) return;
  // The slot is overwritten with a free record rather than removed, so no other filter's slot
  // number shifts. slotCount_ stays the same, so later additions still append after it.
  server_.Session().Suppression().WriteSlot(entry->data(0, Qt::UserRole).toInt(), FreeSlotRecord());
  delete entry;
  UpdateButtons();
}

// The name comes from EditedFilterName, not the text box, so cmdOK_Click stores the typed name
// there first. Each checked box adds a distinct bit, so += gives the same mask as OR. The date
// fields are set only when Yes is chosen.
SuppressionFilter frmDropFilters::ReadEditor() const {
  SuppressionFilter f;
  f.FilterName = EditedFilterName.toStdString();
  f.EventID = FilterEventIdOf(txtEventID_->text().toStdString()).value_or(0);
  f.User = txtUser_->text().toStdString();
  f.Source = txtSource_->text().toStdString();
  f.Category = txtCategory_->text().toStdString();
  f.Computer = txtComputer_->text().toStdString();
  for (std::size_t i = 0; i < 5; ++i)
    if (chkType_[i]->isChecked()) f.TypeMask += 1 << i;
  if (optYes_->isChecked()) {
    f.FilterByDate = -1;
    f.BeginDate = ToSerial(dtpBeginDate_->dateTime());
    f.EndDate = ToSerial(dtpEndDate_->dateTime());
  }
  return f;
}

void frmDropFilters::cmdOK_Click() {
  const QString name = txtFilterName_->text();
  // The filter being edited is left out of the names compared, so saving it under its own name is
  // not refused as a duplicate.
  QTreeWidgetItem* edited = mode_ == Editing ? lstFilters_->currentItem() : nullptr;
  std::vector<std::string> otherNames;
  for (int i = 0; i < lstFilters_->topLevelItemCount(); ++i)
    if (lstFilters_->topLevelItem(i) != edited) otherNames.push_back(lstFilters_->topLevelItem(i)->text(0).toStdString());
  // Nothing is written until every check passes. A refusal leaves the editor open with focus on
  // the field at fault, if any.
  if (const auto refusal = CheckFilterEntry(name.toStdString(), otherNames, txtEventID_->text().toStdString())) {
    ConsoleMessage(this, QMessageBox::Warning, QString::fromStdString(refusal->message));
    if (refusal->focus == FilterEntryFocus::Name) txtFilterName_->setFocus();
    if (refusal->focus == FilterEntryFocus::EventID) txtEventID_->setFocus();
    return;
  }
  EditedFilterName = name;
  SuppressionFile& file = server_.Session().Suppression();
  const SuppressionFilter filter = ReadEditor();
  // Without a current item, even an edit is saved as a new slot at the end.
  if (mode_ == Editing && edited) {
    file.WriteSlot(edited->data(0, Qt::UserRole).toInt(), filter);
    edited->setText(0, name);
  } else {
    file.WriteSlot(slotCount_ + 1, filter);
    ++slotCount_;
    auto* entry = new QTreeWidgetItem(lstFilters_, {name});
    entry->setData(0, Qt::UserRole, slotCount_);
  }
  ShowManagerView();
}

// From the editor, Cancel returns to the manager without writing. From the manager, or from the
// view InitForm opens, it closes the dialog.
void frmDropFilters::cmdCancel_Click() {
  if (mode_ == Adding || mode_ == Editing)
    ShowManagerView();
  else
    reject();
}

void frmDropFilters::lstFilters_ColumnClick(int column) {
  // Every header click reverses the order, whichever column was clicked.
  listOrder_ = listOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  lstFilters_->sortItems(column, listOrder_);
}

// Reject, accept and closing the window all pass through here, so filters changed by this dialog
// take effect however it ends.
void frmDropFilters::done(int result) {
  // The filters apply from here: the file is read again whichever way the dialog ends.
  server_.Session().OpenSuppressionFile();
  server_.Session().LoadSuppressionFilters();
  QDialog::done(result);
}

}  // namespace vardel
