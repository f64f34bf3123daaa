// The export dialog.
#include "admin/alarms/frmAlarmExport.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>


#include "admin/AdminUi.h"
#include "admin/alarms/AlarmFileChooser.h"
#include "admin/alarms/core/AlarmBundles.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/alarms/core/AlarmExchange.h"
#include "admin/core/modMain.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Q and S convert between std::string and QString through QString's std::string conversions.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Column 0 of each list row holds its key under this role; the drag code and cmdAdd_Click read it
// back.
constexpr int kKeyRole = Qt::UserRole;

/// The available bundles: a drag of a row carries its key, as a catalogue node does.
class BundleList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  QStringList mimeTypes() const override { return {CatalogueTree::kMimeType}; }
  // Only the first dragged row's key travels, as UTF-8 under the catalogue tree's MIME type, so a
  // drop target can read it like a catalogue node. With no rows the payload is empty. Qt's drag
  // code takes ownership of the returned QMimeData.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    auto* data = new QMimeData;
    data->setData(CatalogueTree::kMimeType,
                  items.isEmpty() ? QByteArray() : items.front()->data(0, kKeyRole).toString().toUtf8());
    return data;
  }
};

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

// Every list starts empty and disabled through SetFileChosen(false) at the end, so nothing can be
// picked until a file has been chosen.
frmAlarmExport::frmAlarmExport(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAlarmExport");
  setWindowTitle("Export Alarms and Alarm Bundles");
  auto* top = new QVBoxLayout(this);
  auto* fraFile = new QGroupBox("&File to Export Alarms and Alarm Bundles Into", this);
  fraFile->setObjectName("fraFile");
  auto* fileRow = new QHBoxLayout(fraFile);
  txtFile_ = new QLineEdit(fraFile);
  txtFile_->setObjectName("txtFile");
  txtFile_->setReadOnly(true);
  cmdBrowse_ = NewButton(fraFile, "cmdBrowse", "&...");
  cmdBrowse_->setFixedWidth(32);
  fileRow->addWidget(txtFile_, 1);
  fileRow->addWidget(cmdBrowse_);
  top->addWidget(fraFile);

  fraAlarms_ = new QGroupBox("Drag Available Alarms and Alarm Bundles Into the Export Column", this);
  fraAlarms_->setObjectName("fraAlarms");
  auto* grid = new QGridLayout(fraAlarms_);
  auto label = [&](const char* name, const char* caption, QWidget* buddy, int row, int column) {
    auto* l = new QLabel(caption, fraAlarms_);
    l->setObjectName(name);
    l->setBuddy(buddy);
    grid->addWidget(l, row, column);
  };
  tvAlarms_ = new CatalogueTree(CatalogueTree::Mode::Eager, fraAlarms_);
  tvAlarms_->setObjectName("tvAlarms");
  tvAlarms_->SetMouseDownSelects(true);
  tvAlarms_->setToolTip("Find Alarm by OS, Log Type, and Category, and Click 'Add' to Scan For It");
  lvwAlarmGroups_ = new BundleList(fraAlarms_);
  lvwAlarmGroups_->setObjectName("lvwAlarmGroups");
  lvwAlarmGroups_->setHeaderLabels({"Name"});
  lvwAlarmGroups_->setRootIsDecorated(false);
  lvwAlarmGroups_->setDragEnabled(true);
  lvwAlarmGroups_->setDragDropMode(QAbstractItemView::DragOnly);
  tvSelectedAlarms_ = new CatalogueTree(CatalogueTree::Mode::Selection, fraAlarms_);
  tvSelectedAlarms_->setObjectName("tvSelectedAlarms");
  // Rows added to the export selection get Export-style keys, so a bundle appears as
  // "GROUP_<index>_<name>".
  tvSelectedAlarms_->SetSelectionKeys(SelectionKeyStyle::Export);
  // Only a refused bundle is reported; any other refusal is dropped silently.
  tvSelectedAlarms_->SetRefusalHandler([this](CatalogueTree::Refusal refusal) {
    if (refusal == CatalogueTree::Refusal::Bundle)
      VardelMessage(this, QMessageBox::Warning, "You cannot add an alarm bundle twice!");
  });
  // A drop runs the same path as the Add button, so what is added comes from whichever source list
  // sourceIsTree_ last recorded.
  AcceptCatalogueDrops(tvSelectedAlarms_, [this] { cmdAdd_Click(); });
  label("lblAvailableAlarms", "A&vailable Alarms", tvAlarms_, 0, 0);
  label("lblSelectedAlarms", "Alar&ms And Bundles For Export", tvSelectedAlarms_, 0, 2);
  grid->addWidget(tvAlarms_, 1, 0);
  label("lblAlarmBundles", "Available Alarm &Bundles", lvwAlarmGroups_, 2, 0);
  grid->addWidget(lvwAlarmGroups_, 3, 0);
  grid->addWidget(tvSelectedAlarms_, 1, 2, 3, 1);
  cmdAdd_ = NewButton(fraAlarms_, "cmdAdd", "&Add >");
  grid->addWidget(cmdAdd_, 1, 1, 3, 1, Qt::AlignVCenter);
  cmdDown_ = NewButton(fraAlarms_, "cmdDown", "&Remove Alarm(s)");
  grid->addWidget(cmdDown_, 4, 2, Qt::AlignRight);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(1, 2);
  grid->setRowStretch(3, 1);
  top->addWidget(fraAlarms_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK_ = NewButton(this, "cmdOK", "OK");
  cmdCancel_ = NewButton(this, "cmdCancel", "Cancel");
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  top->addLayout(buttons);

  connect(cmdBrowse_, &QPushButton::clicked, this, &frmAlarmExport::cmdBrowse_Click);
  connect(cmdAdd_, &QPushButton::clicked, this, &frmAlarmExport::cmdAdd_Click);
  connect(cmdDown_, &QPushButton::clicked, tvSelectedAlarms_, &CatalogueTree::RemoveSelected);
  // As a widget shortcut, Delete removes rows only while the selection tree has focus.
  auto* remove = new QShortcut(QKeySequence::Delete, tvSelectedAlarms_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, tvSelectedAlarms_, &CatalogueTree::RemoveSelected);
  connect(cmdOK_, &QPushButton::clicked, this, &frmAlarmExport::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Add takes from the available list last used.
  connect(tvAlarms_, &QTreeWidget::itemPressed, this, [this] { sourceIsTree_ = true; });
  // A current-item change counts as well as a press, so moving through a list with the keyboard
  // also picks the source for Add.
  connect(tvAlarms_, &QTreeWidget::currentItemChanged, this, [this] { sourceIsTree_ = true; });
  connect(lvwAlarmGroups_, &QTreeWidget::itemPressed, this, [this] { sourceIsTree_ = false; });
  connect(lvwAlarmGroups_, &QTreeWidget::currentItemChanged, this, [this] { sourceIsTree_ = false; });

  SetFileChosen(false);
  resize(720, 540);
}

// All three lists are cleared first, so choosing a file again refills them rather than adding to
// them and drops any earlier selection. The bundle list is filled only when a configuration
// connection exists. Without a file, the selection tree holds a single placeholder row, and every
// list plus OK, Add and Remove is disabled, while Browse and Cancel stay usable.
void frmAlarmExport::SetFileChosen(bool chosen) {
  tvAlarms_->clear();
  lvwAlarmGroups_->clear();
  tvSelectedAlarms_->clear();
  if (chosen) {
    tvAlarms_->FillOSNodes();
    if (ConfigConnection) {
      AlarmBundles bundles(*ConfigConnection, RegistryAccess);
      for (const Bundle& bundle : bundles.List()) {
        auto* row = new QTreeWidgetItem(lvwAlarmGroups_, {Q(bundle.name)});
        // The key is "GROUP\\<index>", for example "GROUP\\4"; cmdAdd_Click cuts its first six
        // characters to get the index back.
        row->setData(0, kKeyRole, Q(BundleListRowKey(std::to_string(bundle.index))));
        row->setIcon(0, AdminImage("alarmgroup"));
        row->setToolTip(0, Q(bundle.name));
      }
    }
  } else {
    txtFile_->setText("Please select a file first.");
    new QTreeWidgetItem(tvSelectedAlarms_, {"Please select a file first."});
  }
  for (QWidget* w : std::initializer_list<QWidget*>{cmdOK_, cmdAdd_, cmdDown_, fraAlarms_, tvAlarms_, lvwAlarmGroups_,
                                                    tvSelectedAlarms_})
    w->setEnabled(chosen);
}

void frmAlarmExport::cmdBrowse_Click() {
  const QString name = ChooseAlarmFile(this, true, "Select File To Export To");
  // A cancelled dialog leaves the file and the lists as they were.
  if (name.isEmpty()) return;
  // Lists are reset before the path is stored, so a new file always starts with an empty
  // selection.
  SetFileChosen(true);
  txtFile_->setText(name);
  // Nothing is written before OK: Cancel leaves no empty file behind.
  path_ = S(name);
}

void frmAlarmExport::cmdAdd_Click() {
  // Alarms come from the catalogue tree when that was used last; otherwise the selected bundle row
  // is added.
  if (sourceIsTree_) {
    tvAlarms_->AddSelectedAlarmsTo(*tvSelectedAlarms_);
    return;
  }
  // value(0) gives null when no bundle is selected, so nothing is added. mid(6) drops "GROUP\\",
  // so "GROUP\\4" gives 4; a key that is not numeric would give 0.
  if (QTreeWidgetItem* row = lvwAlarmGroups_->selectedItems().value(0))
    tvSelectedAlarms_->AddBundle(row->text(0), row->data(0, kKeyRole).toString().mid(6).toLongLong());
}

// Walks the selection tree only two levels deep: each top-level row becomes an entry, and its
// direct children become members with empty member lists of their own. ExportNodesOf then turns
// these into the nodes written to path_. On failure, the message shows whatever ExportAlarms left
// in failure; when there is no connection, failure keeps its initial value.
bool frmAlarmExport::WriteExportFile() {
  std::vector<ChosenExportNode> chosen;
  for (int i = 0; i < tvSelectedAlarms_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tvSelectedAlarms_->topLevelItem(i);
    // emplace_back returns the new element, so its members can be filled in place.
    ChosenExportNode& entry = chosen.emplace_back(ChosenExportNode{S(CatalogueTree::Key(node)), S(node->text(0)), {}});
    for (int m = 0; m < node->childCount(); ++m)
      entry.members.push_back({S(CatalogueTree::Key(node->child(m))), S(node->child(m)->text(0)), {}});
  }
  const std::vector<ExportNode> nodes = ExportNodesOf(chosen);
  platform::ado::Error failure;
  if (!ConfigConnection || !ExportAlarms(*ConfigConnection, path_, nodes, &failure)) {
    VardelMessage(this, QMessageBox::NoIcon,
                  QString("%1\n%2\n%3").arg(Q(failure.source)).arg(failure.number).arg(Q(failure.description)),
                  QMessageBox::Ok, QApplication::applicationName());
    return false;
  }
  return true;
}

void frmAlarmExport::cmdOK_Click() {
  BusyPointer busy;
  // With nothing selected, the dialog warns and then still closes without writing a file.
  if (tvSelectedAlarms_->topLevelItemCount() == 0) {
    VardelMessage(this, QMessageBox::Warning, "You must select at least one alarm to export.");
    accept();
    return;
  }
  // When the write fails, the dialog stays open, keeping the file and selection for another try.
  if (!WriteExportFile()) return;
  VardelMessage(this, QMessageBox::Information, "The alarms and alarm bundles you selected were exported successfully.");
  accept();
}

}  // namespace vardel
