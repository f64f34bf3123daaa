// The stand-alone archive table dialog.
#include "admin/notifications/frmCreateTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/notifications/NotificationWindows.h"
#include "admin/notifications/core/ArchiveTable.h"
#include "admin/notifications/core/NotificationRows.h"
#include "admin/notifications/frmDataSource.h"
#include "platform/ado/ConnectionString.h"

namespace vardel {
namespace {

// Runs the dialog that creates an archive table in an Access file or through a provider connection
// string. The target kind comes from the global CreateTableDbType: 1 means Access, 2 means SQL
// Server and any other value means Oracle. The constructor lays out the widgets, then
// SetUpForTarget titles the window, shows the schema and tablespace fields only for Oracle, and
// disables the table area. A successful browse sets target_, lists its tables and enables that
// area. Create Table checks the typed name against the list, creates the table, then relists from
// the same target_.
ArchiveTarget TargetKind() {
  if (CreateTableDbType == 1) return ArchiveTarget::Access;
  if (CreateTableDbType == 2) return ArchiveTarget::SqlServer;
  return ArchiveTarget::Oracle;
}

}  // namespace

frmCreateTable::frmCreateTable(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCreateTable");
  auto* layout = new QVBoxLayout(this);
  auto* fraSelectDatabase = Named(new QGroupBox("&Browse and choose your database", this), "fraSelectDatabase");
  auto* select = new QHBoxLayout(fraSelectDatabase);
  txtDataODBC_ = Named(new QLineEdit(fraSelectDatabase), "txtDataODBC");
  // The box is filled only by browsing; the user cannot type a target.
  txtDataODBC_->setReadOnly(true);
  txtDataODBC_->setBackgroundRole(QPalette::Button);
  auto* cmdDataODBCBrowse = Named(new QPushButton("&...", fraSelectDatabase), "cmdDataODBCBrowse");
  cmdDataODBCBrowse->setToolTip("Click to Browse");
  cmdDataODBCBrowse->setFixedWidth(32);
  select->addWidget(txtDataODBC_);
  select->addWidget(cmdDataODBCBrowse);
  layout->addWidget(fraSelectDatabase);

  fraTables_ = Named(new QGroupBox("&Tables", this), "fraTables");
  auto* grid = new QGridLayout(fraTables_);
  lstTableName_ = Named(new QListWidget(fraTables_), "lstTableName");
  auto* lblTableName = Named(new QLabel("T&able Name:", fraTables_), "lblTableName");
  txtNewTable_ = Named(new QLineEdit(fraTables_), "txtNewTable");
  txtNewTable_->setToolTip("Type a new table name here");
  lblTableName->setBuddy(txtNewTable_);
  cmdAdd_ = Named(new QPushButton("&Create Table", fraTables_), "cmdAdd");
  cmdAdd_->setToolTip("Click to add this table");
  txtSchema_ = Named(new QLineEdit(fraTables_), "txtSchema");
  txtSchema_->setToolTip("Type in a schema name here");
  lblSchema_ = Named(new QLabel("&Schema (required - must be entered):", fraTables_), "lblSchema");
  lblSchema_->setBuddy(txtSchema_);
  txtTableSpace_ = Named(new QLineEdit(fraTables_), "txtTableSpace");
  txtTableSpace_->setToolTip("Type in the tablespace here");
  lblTablespace_ = Named(new QLabel("Tabl&espace (leave blank for default):", fraTables_), "lblTablespace");
  lblTablespace_->setBuddy(txtTableSpace_);
  grid->addWidget(lstTableName_, 0, 0, 1, 3);
  grid->addWidget(lblTableName, 1, 0);
  grid->addWidget(txtNewTable_, 1, 1);
  grid->addWidget(cmdAdd_, 1, 2);
  grid->addWidget(lblSchema_, 2, 0);
  grid->addWidget(txtSchema_, 2, 1, 1, 2);
  grid->addWidget(lblTablespace_, 3, 0);
  grid->addWidget(txtTableSpace_, 3, 1, 1, 2);
  layout->addWidget(fraTables_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cmdClose = Named(new QPushButton("Close", this), "cmdClose");
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  // AnyFile mode accepts a file name that does not exist yet, so a new database can be named here
  // as well as an existing one chosen.
  cdAccess_ =
      Named(new QFileDialog(this, "Select an existing Access database, or type in a new filename to create one."),
            "cdAccess");
  cdAccess_->setNameFilter("Microsoft Access (*.mdb)");
  cdAccess_->setFileMode(QFileDialog::AnyFile);
  cdAccess_->setOption(QFileDialog::DontUseNativeDialog);

  connect(cmdDataODBCBrowse, &QPushButton::clicked, this, &frmCreateTable::cmdDataODBCBrowse_Click);
  connect(cmdAdd_, &QPushButton::clicked, this, &frmCreateTable::cmdAdd_Click);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
  // This only follows the typed name. While the tables group is disabled the button cannot be used
  // whatever this sets.
  connect(txtNewTable_, &QLineEdit::textChanged, this,
          [this](const QString& text) { cmdAdd_->setEnabled(!text.isEmpty()); });
  SetUpForTarget();
  resize(520, 420);
}

// The title tests CreateTableDbType directly with the same mapping as TargetKind. Everything in
// the table area stays disabled until a browse lists tables.
void frmCreateTable::SetUpForTarget() {
  setWindowTitle(CreateTableDbType == 1   ? "Create Vardel Table in Access"
                 : CreateTableDbType == 2 ? "Create Vardel Table on Microsoft SQL Server"
                                          : "Create Vardel Table on Oracle");
  const bool oracle = TargetKind() == ArchiveTarget::Oracle;
  for (QWidget* w : std::initializer_list<QWidget*>{lblSchema_, txtSchema_, lblTablespace_, txtTableSpace_}) {
    w->setVisible(oracle);
    w->setEnabled(oracle);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{fraTables_, lstTableName_, txtNewTable_, cmdAdd_})
    w->setEnabled(false);
}

// Relists from the current target_ after a create. The listing's ok flag is not checked here, so
// whatever names come back replace the list.
void frmCreateTable::FillTableList() {
  BusyPointer busy;
  TableListing listing =
      TargetKind() == ArchiveTarget::Access ? ListAccessTables(target_, false) : ListProviderTables(target_);
  lstTableName_->clear();
  for (const std::string& name : listing.names) lstTableName_->addItem(QString::fromStdString(name));
}

// Cancelling either chooser returns before target_ changes. Once a target is chosen, target_ and
// the box are updated before listing, so a failed listing still leaves the new target in place.
void frmCreateTable::cmdDataODBCBrowse_Click() {
  BusyPointer busy;
  TableListing listing;
  if (TargetKind() == ArchiveTarget::Access) {
    if (cdAccess_->exec() != QDialog::Accepted || cdAccess_->selectedFiles().isEmpty()) return;
    target_ = cdAccess_->selectedFiles().front().toStdString();
    txtDataODBC_->setText(QString::fromStdString(target_));
    listing = ListAccessTables(target_);
    // This error is shown alone with its own description. Every other failure gets the generic
    // warning and then a second box with the source and the description.
    if (!listing.ok && listing.error.description == kCannotCreateAccess) {
      VardelMessage(this, QMessageBox::Warning, QString::fromStdString(listing.error.description));
      return;
    }
  } else {
    std::optional<std::string> chosen = frmDataSource::Prompt(this);
    if (!chosen) return;
    target_ = *chosen;
    // Only the displayed copy is masked; target_ keeps the full string, which the listing and
    // table creation connect with.
    txtDataODBC_->setText(QString::fromStdString(platform::ado::MaskSecrets(target_)));
    listing = ListProviderTables(target_);
  }
  if (!listing.ok) {
    VardelMessage(this, QMessageBox::Warning,
                  "An error occured when trying to connect to your data source.  Make sure you have chosen a valid "
                  "Access database or ODBC data source and try again.");
    VardelMessage(this, QMessageBox::NoIcon,
                  QString::fromStdString(listing.error.source + "\t" + listing.error.description), QMessageBox::Ok,
                  windowTitle());
    return;
  }
  lstTableName_->clear();
  for (const std::string& name : listing.names) lstTableName_->addItem(QString::fromStdString(name));
  for (QWidget* w : std::initializer_list<QWidget*>{fraTables_, lstTableName_, txtNewTable_}) w->setEnabled(true);
  // Create Table becomes usable at once if a name was typed before browsing.
  cmdAdd_->setEnabled(!txtNewTable_->text().isEmpty());
}

// Returns true only when the table was created. Oracle requires a schema, which is checked before
// any connection is made; other failures show the text that CreateTableErrorText builds from the
// error.
bool frmCreateTable::CreateArchiveTable(const QString& name) {
  if (TargetKind() == ArchiveTarget::Oracle && txtSchema_->text().isEmpty()) {
    VardelMessage(this, QMessageBox::Warning,
                  "You must enter a schema name when creating an Oracle table.  If you are unsure of the schema name "
                  "you should use, please contact your Oracle database administrator.");
    return false;
  }
  platform::ado::Error error;
  // The schema and tablespace are passed for every target. For Access and SQL Server these boxes
  // are hidden and disabled.
  if (vardel::CreateArchiveTable(TargetKind(), target_, name.toStdString(), txtSchema_->text().toStdString(),
                                 txtTableSpace_->text().toStdString(), error))
    return true;
  VardelMessage(this, QMessageBox::Warning, QString::fromStdString(CreateTableErrorText(error)));
  return false;
}

void frmCreateTable::cmdAdd_Click() {
  const QString name = txtNewTable_->text();
  for (int i = 0; i < lstTableName_->count(); ++i)
    if (lstTableName_->item(i)->text().toUpper() == name.toUpper()) {
      VardelMessage(this, QMessageBox::Warning,
                    name + " is not a unique table name.  Please create a new table name and try again.");
      return;
    }
  // Whether or not creation succeeded, the list is refreshed and the name box cleared, which also
  // leaves Create Table disabled.
  CreateArchiveTable(name);
  FillTableList();
  txtNewTable_->clear();
  cmdAdd_->setEnabled(false);
}

void ShowCreateTable(QWidget* parent, int dbType) {
  // The global must be set before construction, because the constructor's SetUpForTarget reads it.
  CreateTableDbType = dbType;
  frmCreateTable dialog(parent);
  dialog.exec();
}

}  // namespace vardel
