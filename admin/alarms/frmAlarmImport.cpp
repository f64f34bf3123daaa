// The import dialog.
#include "admin/alarms/frmAlarmImport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/alarms/AlarmFileChooser.h"
#include "admin/core/modMain.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Converts a std::string to QString, reading its bytes as UTF-8; S below goes the other way, also
// as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

/// The row's index into the list's entries.
constexpr int kEntryRole = Qt::UserRole;

// Gives the button an object name as well as a caption, so it can be found with findChild by that
// name.
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

frmAlarmImport::frmAlarmImport(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAlarmImport");
  setWindowTitle("Import Alarms and Alarm Bundles");
  // Both group boxes share this layout; ShowListPage and cmdView_Click hide one and show the
  // other, so only one page is visible at a time.
  auto* top = new QVBoxLayout(this);
  fraImport_ = new QGroupBox("&Import Alarms and Alarm Bundles From File", this);
  fraImport_->setObjectName("fraImport");
  auto* grid = new QGridLayout(fraImport_);
  txtFile_ = new QLineEdit(fraImport_);
  txtFile_->setObjectName("txtFile");
  txtFile_->setReadOnly(true);
  cmdBrowse_ = NewButton(fraImport_, "cmdBrowse", "&...");
  cmdBrowse_->setFixedWidth(32);
  grid->addWidget(txtFile_, 0, 0);
  grid->addWidget(cmdBrowse_, 0, 1);
  lvwItemsToImport_ = new QTreeWidget(fraImport_);
  lvwItemsToImport_->setObjectName("lvwItemsToImport");
  lvwItemsToImport_->setHeaderLabels({"Name", "Category", "Log Type", "OS", "Group"});
  lvwItemsToImport_->setRootIsDecorated(false);
  grid->addWidget(lvwItemsToImport_, 1, 0, 1, 2);
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addStretch();
  cmdView_ = NewButton(fraImport_, "cmdView", "&View");
  cmdDelete_ = NewButton(fraImport_, "cmdDelete", "&Remove");
  rowButtons->addWidget(cmdView_);
  rowButtons->addWidget(cmdDelete_);
  grid->addLayout(rowButtons, 2, 0, 1, 2);
  top->addWidget(fraImport_, 1);

  fraAlarmProps_ = new QGroupBox("&Alarm Properties:", this);
  fraAlarmProps_->setObjectName("fraAlarmProps");
  auto* props = new QGridLayout(fraAlarmProps_);
  // Each pair is a caption and the object name of its value label; that name is also the key into
  // values_ by which ShowItemDetails fills the label.
  const std::pair<const char*, const char*> rows[] = {
      {"Name:", "lblName"},           {"Alarm Description:", "lblAlarmDescription"}, {"Event Type:", "lblEventType"},
      {"&Source:", "lblSource"},      {"&Category:", "lblCategory"},                 {"&User:", "lblUser"},
      {"Com&puter:", "lblComputer"},  {"Event &ID:", "lblEventID"},                  {"Event &Description:", "lblDescription"},
      {"&Threshold Limit:", "lblLimit"}, {"Threshold Time&out:", "lblTimeout"}};
  int r = 0;
  for (auto [caption, name] : rows) {
    props->addWidget(new QLabel(caption, fraAlarmProps_), r, 0, Qt::AlignTop);
    auto* value = new QLabel(fraAlarmProps_);
    value->setObjectName(name);
    value->setWordWrap(true);
    // Plain text, so whatever the import file holds is shown literally and never read as rich
    // text.
    value->setTextFormat(Qt::PlainText);
    props->addWidget(value, r++, 1);
    values_[name] = value;
  }
  props->setColumnStretch(1, 1);
  top->addWidget(fraAlarmProps_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdImport_ = NewButton(this, "cmdImport", "Import");
  cmdCancel_ = NewButton(this, "cmdCancel", "Cancel");
  // Captioned OK, this button only appears on the details page, and it returns to the list rather
  // than closing the dialog.
  cmdAbandon_ = NewButton(this, "cmdAbandon", "OK");
  buttons->addWidget(cmdImport_);
  buttons->addWidget(cmdCancel_);
  buttons->addWidget(cmdAbandon_);
  top->addLayout(buttons);

  connect(cmdBrowse_, &QPushButton::clicked, this, &frmAlarmImport::cmdBrowse_Click);
  connect(cmdView_, &QPushButton::clicked, this, &frmAlarmImport::cmdView_Click);
  // A double-click on a row does what View does.
  connect(lvwItemsToImport_, &QTreeWidget::itemDoubleClicked, this, &frmAlarmImport::cmdView_Click);
  connect(cmdDelete_, &QPushButton::clicked, this, &frmAlarmImport::cmdDelete_Click);
  connect(cmdImport_, &QPushButton::clicked, this, &frmAlarmImport::cmdImport_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdAbandon_, &QPushButton::clicked, this, &frmAlarmImport::ShowListPage);

  // Starts on the list page, with the list disabled and showing only the placeholder row until a
  // file is chosen.
  ShowListPage();
  SetImportListMode(false);
  resize(640, 420);
}

void frmAlarmImport::ShowListPage() {
  fraAlarmProps_->hide();
  cmdAbandon_->hide();
  cmdAbandon_->setDefault(false);
  fraImport_->show();
  cmdImport_->show();
  cmdCancel_->show();
  cmdImport_->setDefault(true);
}

// Always clears the list first. With false it disables the list and its buttons and leaves one
// placeholder row spanning all columns; with true the list is left empty for LoadImportList to
// fill.
void frmAlarmImport::SetImportListMode(bool listItems) {
  lvwItemsToImport_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{cmdView_, cmdImport_, cmdDelete_, lvwItemsToImport_})
    w->setEnabled(listItems);
  if (!listItems) {
    auto* row = new QTreeWidgetItem(lvwItemsToImport_, {"Please select a file, by clicking the browse button."});
    row->setIcon(0, AdminImage(6));
    lvwItemsToImport_->setFirstColumnSpanned(0, QModelIndex(), true);
  } else {
    // Widens the Name column to 161 pixels (2415 / 15).
    lvwItemsToImport_->header()->resizeSection(0, 2415 / 15);
  }
}

void frmAlarmImport::LoadImportList(const QString& path) {
  file_.INIFileName = S(path);
  // Without a configuration connection the list is empty, so no rows are added.
  list_ = ConfigConnection ? vardel::LoadImportList(*ConfigConnection, file_) : ImportList{};
  for (std::size_t i = 0; i < list_.entries.size(); ++i) {
    const ImportEntry& entry = list_.entries[i];
    QStringList groups;
    for (const std::string& bundle : entry.bundles) groups << Q(bundle);
    auto* row = new QTreeWidgetItem(lvwItemsToImport_, {Q(entry.fields[0]), Q(entry.categoryName),
                                                        Q(entry.logTypeName), Q(entry.osName), groups.join(", ")});
    row->setIcon(0, AdminImage("alarm"));
    // The row keeps the index of its entry, not its position: with entries 0, 1 and 2, removing
    // row 1 leaves rows that still point at entries 0 and 2.
    row->setData(0, kEntryRole, static_cast<qulonglong>(i));
  }
}

void frmAlarmImport::cmdBrowse_Click() {
  const QString name = ChooseAlarmFile(this, false, "Select File To Import From");
  // An empty name leaves the current file and list untouched.
  if (name.isEmpty()) return;
  txtFile_->setText(name);
  // The placeholder must be cleared and the list enabled before LoadImportList appends the file's
  // rows.
  SetImportListMode(true);
  LoadImportList(name);
  // An empty file, or entries that cannot be offered, are named rather than passed over.
  if (auto message = ImportListMessage(list_, S(name))) VardelMessage(this, QMessageBox::Warning, Q(*message));
}

void frmAlarmImport::cmdView_Click() {
  // A disabled list holds only the placeholder row, which has no entry behind it, so it is refused
  // just like an empty selection.
  if (lvwItemsToImport_->selectedItems().isEmpty() || !lvwItemsToImport_->isEnabled()) {
    VardelMessage(this, QMessageBox::Warning, "You must select an item before performing this operation");
    return;
  }
  fraImport_->hide();
  cmdImport_->hide();
  cmdCancel_->hide();
  fraAlarmProps_->show();
  cmdAbandon_->show();
  cmdAbandon_->setDefault(true);
  ShowItemDetails();
}

void frmAlarmImport::ShowItemDetails() {
  // Labels are cleared first so that nothing from the previously viewed entry remains.
  for (auto& [name, label] : values_) label->clear();
  const ImportEntry& entry = list_.entries[lvwItemsToImport_->selectedItems().front()->data(0, kEntryRole).toULongLong()];
  // Fields are numbered from 1; a number beyond the entry's field count yields empty text, so with
  // 9 fields field(12) and field(13) show nothing.
  auto field = [&](std::size_t n) { return n <= entry.fields.size() ? Q(entry.fields[n - 1]) : QString(); };
  values_["lblName"]->setText(field(1));
  values_["lblAlarmDescription"]->setText(field(2));
  // An empty or non-numeric fourth field converts to 0 before it is turned into type names.
  values_["lblEventType"]->setText(Q(EventTypeMaskText(field(4).toInt())));
  values_["lblSource"]->setText(field(5));
  values_["lblCategory"]->setText(field(6));
  values_["lblUser"]->setText(field(7));
  values_["lblComputer"]->setText(field(8));
  values_["lblEventID"]->setText(field(9));
  values_["lblLimit"]->setText(field(12));
  values_["lblTimeout"]->setText(field(13));
  // The match word appears only when there is a description: "True" in field 11 gives EXACTLY,
  // "False" gives CONTAINS, anything else gives none.
  const QString mode = field(10).isEmpty() ? QString() : field(11) == "True" ? "EXACTLY" : field(11) == "False" ? "CONTAINS" : QString();
  values_["lblDescription"]->setText(mode + " " + field(10));
}

void frmAlarmImport::cmdDelete_Click() {
  // Deleting a QTreeWidgetItem takes it out of the widget; list_ keeps the entry, but
  // cmdImport_Click goes by the rows left, so a removed entry is not imported.
  qDeleteAll(lvwItemsToImport_->selectedItems());
}

void frmAlarmImport::cmdImport_Click() {
  std::vector<ImportEntry> chosen;
  // Collects the entries still listed, in row order; a row without a stored index, such as the
  // placeholder, is skipped.
  for (int i = 0; i < lvwItemsToImport_->topLevelItemCount(); ++i) {
    const QVariant index = lvwItemsToImport_->topLevelItem(i)->data(0, kEntryRole);
    if (index.isValid()) chosen.push_back(list_.entries[index.toULongLong()]);
  }
  AlarmImporter importer(*ConfigConnection, RegistryAccess);
  // Whenever the importer calls back with a name, the user is asked whether to overwrite it; only
  // Yes returns true.
  const bool imported = importer.Import(chosen, list_, [this](const std::string& name) {
    return VardelMessage(this, QMessageBox::NoIcon, Q(OverwriteQuestion(name)), QMessageBox::Yes | QMessageBox::No,
                         "Overwrite Record") == QMessageBox::Yes;
  });
  // On failure the dialog stays open with its list, showing the importer's last error number and
  // description.
  if (!imported) {
    VardelMessage(this, QMessageBox::Warning,
                  QString("The following error has occured:\n%1\n%2")
                      .arg(importer.LastError().number)
                      .arg(Q(importer.LastError().description)));
    return;
  }
  VardelMessage(this, QMessageBox::Information, "Your alarms have been imported successfully.");
  accept();
}

void frmAlarmImport::reject() {
  // A visible Abandon button means the details page is showing, so Esc or the close box goes back
  // to the list instead of closing.
  if (!cmdAbandon_->isHidden()) {
    ShowListPage();
    return;
  }
  QDialog::reject();
}

}  // namespace vardel
