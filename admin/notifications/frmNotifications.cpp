// The notification editor, thin over the rules of admin/notifications/core.
#include "admin/notifications/frmNotifications.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/notifications/NotificationWindows.h"
#include "admin/notifications/core/ArchiveTable.h"
#include "admin/notifications/core/NotificationRows.h"
#include "admin/notifications/frmDataSource.h"
#include "admin/notifications/frmNotificationsTest.h"
#include "admin/notifications/frmPriorityBuilder.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/ConnectionString.h"

namespace vardel {
namespace {

// One help text per tab, in the order BuildProperties adds the tabs: General, E-Mail, Pager,
// Popup, Syslog, Database. tabNotifications_Click indexes this array by tab position, so
// reordering the tabs means reordering these entries.
const char* const kTabHelp[] = {
    "Enter a friendly name for this notification, and select a custom notification template if you desire.",
    "Separate multiple email addresses with commas (no spaces in between).",
    "The pager string can be numeric only (e.g. 411, 911).  Use commas to indicate dialing pauses.",
    "When sending popups, it is best to use a NetBIOS computer name as opposed to a user name.  Popups sent to user "
    "names will be sent to the computer where the user logged on first.",
    "The syslog server(s) or workstation(s) running the Vardel Listener Console can be host name(s), fully-qualified "
    "domain name(s), or IP address(es).  Separate multiple system(s) by commas, with no spaces in between  "
    "(SYSLOGSRV,192.168.1.20,console.corp.example)",
    "Choose a database type, and build a connection to it.  If you would like to create a new table for these events, "
    "type in a new table name and Vardel will create it automatically."};

// Q and S convert between Qt strings and standard strings at the boundary with the core functions.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

std::int32_t DataModemIndex() {
  // A missing or unreadable registry value counts as 0. The pager method is offered only when this
  // is non-zero.
  return ReadWholeNumber(Reghack::DeNullString(RegistryAccess.GetKeyValue(kSettingsKey, "DataModemIndex"))).value_or(0);
}

QLabel* Label(QWidget* parent, const char* text, const char* name, QWidget* buddy) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setBuddy(buddy);
  return label;
}

QLineEdit* Field(QWidget* parent, const char* name, int maxLength, const char* tip) {
  auto* field = Named(new QLineEdit(parent), name);
  // A maxLength of 0 sets no limit, which the connection field uses; a null tip leaves the tooltip
  // unset.
  if (maxLength > 0) field->setMaxLength(maxLength);
  if (tip) field->setToolTip(tip);
  return field;
}

// Ticking a method enables its fields; unticking disables them (what it empties is the
// caller's).
void EnableAll(std::initializer_list<QWidget*> widgets, bool on) {
  for (QWidget* w : widgets) w->setEnabled(on);
}

}  // namespace

// The widgets must exist before ShowListState and the fills below touch them, so the build steps
// come first. The dialog opens in list mode with the first notification selected.
frmNotifications::frmNotifications(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNotifications");
  setWindowTitle("Define Notifications");
  auto* layout = new QVBoxLayout(this);
  BuildList();
  BuildProperties();
  layout->addWidget(fraModifyNotification_);
  layout->addWidget(fraNotificationProps_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave_ = Named(new QPushButton("Save", this), "cmdSave");
  cmdAbandon_ = Named(new QPushButton("Abandon", this), "cmdAbandon");
  cmdCancel_ = Named(new QPushButton("Close", this), "cmdCancel");
  buttons->addWidget(cmdSave_);
  buttons->addWidget(cmdAbandon_);
  buttons->addWidget(cmdCancel_);
  layout->addLayout(buttons);
  connect(cmdSave_, &QPushButton::clicked, this, &frmNotifications::cmdSave_Click);
  // Abandon saves nothing. The fields it leaves behind are cleared by the next Add or Edit.
  connect(cmdAbandon_, &QPushButton::clicked, this, &frmNotifications::ShowListState);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  ShowListState();
  RefreshNotificationList();
  FillTemplateChoices();
  resize(640, 480);
}

void frmNotifications::BuildList() {
  fraModifyNotification_ =
      Named(new QGroupBox("Add, Edit, a&nd Delete Event Notifications", this), "fraModifyNotification");
  auto* layout = new QHBoxLayout(fraModifyNotification_);
  lvwNotifications_ = Named(new QTreeWidget(fraModifyNotification_), "lvwNotifications");
  lvwNotifications_->setHeaderLabels({"Name", "E-mail", "Pager", "Popup", "Database", "Syslog"});
  lvwNotifications_->setRootIsDecorated(false);
  lvwNotifications_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvwNotifications_->header()->setStretchLastSection(false);
  // Columns 1 to 5 hold only the "X" method marks, so they get a narrow fixed width while the name
  // column stretches.
  for (int c = 1; c < 6; ++c) lvwNotifications_->setColumnWidth(c, 64);
  layout->addWidget(lvwNotifications_);
  auto* column = new QVBoxLayout;
  // The helper lambda captures the button column by reference and is only used inside this method.
  auto button = [&](const char* text, const char* name, const char* tip, void (frmNotifications::*slot)()) {
    auto* b = Named(new QPushButton(text, fraModifyNotification_), name);
    b->setToolTip(tip);
    connect(b, &QPushButton::clicked, this, slot);
    column->addWidget(b);
  };
  button("&Add", "cmdAdd", "Click to Add a New Notification", &frmNotifications::cmdAdd_Click);
  button("&Edit", "cmdEdit", "Click to Edit the Selected Notification", &frmNotifications::cmdEdit_Click);
  button("&Delete", "cmdDelete", "Click to Remove the Selected Notification", &frmNotifications::cmdDelete_Click);
  button("&Test", "cmdTest", "Click to Test the Notification", &frmNotifications::cmdTest_Click);
  column->addStretch();
  layout->addLayout(column);
  // Double-clicking a row behaves the same as Edit.
  connect(lvwNotifications_, &QTreeWidget::itemDoubleClicked, this, [this] { cmdEdit_Click(); });
}

void frmNotifications::BuildProperties() {
  fraNotificationProps_ = Named(new QGroupBox("Notification Properties:", this), "fraNotificationProps");
  auto* layout = new QVBoxLayout(fraNotificationProps_);
  tabNotifications_ = Named(new QTabWidget(fraNotificationProps_), "tabNotifications");
  tabNotifications_->addTab(BuildGeneralTab(), "General");
  tabNotifications_->addTab(BuildEmailTab(), "E-Mail");
  tabNotifications_->addTab(BuildPagerTab(), "Pager");
  tabNotifications_->addTab(BuildPopupTab(), "Popup");
  tabNotifications_->addTab(BuildSyslogTab(), "Syslog/Listener Console");
  tabNotifications_->addTab(BuildDatabaseTab(), "Database");
  layout->addWidget(tabNotifications_);
  lblInfo_ = Named(new QLabel(fraNotificationProps_), "lblInfo");
  lblInfo_->setWordWrap(true);
  lblInfo_->setMinimumHeight(48);
  layout->addWidget(lblInfo_);
  connect(tabNotifications_, &QTabWidget::currentChanged, this, &frmNotifications::tabNotifications_Click);
  // Every method box re-applies enabling on each toggle. Because these connections are made first,
  // enabling runs before the clearing lambdas below, which empty a method's fields only when its
  // box is unticked.
  for (QCheckBox* box : {chkEmail_, chkPager_, chkPopup_, chkSysLog_, chkDB_, chkCustom_})
    connect(box, &QCheckBox::toggled, this, &frmNotifications::ApplyMethodBoxes);
  connect(chkEmail_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) txtRecipient_->clear();
  });
  connect(chkPager_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) {
      txtPhone_->clear();
      txtPagerString_->clear();
    }
  });
  connect(chkPopup_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) txtNetwork_->clear();
  });
  connect(chkSysLog_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      // Ticking syslog selects the first port entry (514). Unticking empties the server and port
      // and puts the priority back to "0".
      txtUDPPort_->setCurrentIndex(0);
    } else {
      txtSyslogServer_->clear();
      txtUDPPort_->setEditText(QString());
      txtPriority_->setText("0");
    }
  });
  connect(chkDB_, &QCheckBox::toggled, this, [this](bool on) {
    // Any toggle of the database box resets the type to Access. Unticking also drops the stored
    // connection, secret included, and the table list.
    optAccess_->setChecked(true);
    if (!on) {
      ShowConnection({});
      lstTableName_->clear();
      lstTableName_->setEditText(QString());
    }
  });
}

QWidget* frmNotifications::BuildGeneralTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  txtName_ = Field(tab, "txtName", 100, "Type a name for the notification you are creating");
  chkCustom_ =
      Named(new QCheckBox("&Use Custom Notification Formatting for E-mail and Popup Messages", tab), "chkCustom");
  cmbCustom_ = Named(new QComboBox(tab), "cmbCustom");
  cmbCustom_->setToolTip("Choose the Custom Notification to associate with");
  lblCustom_ = Label(tab, "&Custom Notification:", "lblCustom", cmbCustom_);
  grid->addWidget(Label(tab, "&Notification Name:", "lblName", txtName_), 0, 0);
  grid->addWidget(txtName_, 0, 1);
  grid->addWidget(chkCustom_, 1, 0, 1, 2);
  grid->addWidget(lblCustom_, 2, 0);
  grid->addWidget(cmbCustom_, 2, 1);
  grid->setRowStretch(3, 1);
  return tab;
}

QWidget* frmNotifications::BuildEmailTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  chkEmail_ = Named(new QCheckBox("&Send E-Mail Messages to Selected Recipients", tab), "chkEmail");
  txtRecipient_ = Field(tab, "txtRecipient", 100, "Type the recipient's email address");
  lblRecipient_ = Label(tab, "E-&Mail Recipients:", "lblRecipient", txtRecipient_);
  grid->addWidget(chkEmail_, 0, 0, 1, 2);
  grid->addWidget(lblRecipient_, 1, 0);
  grid->addWidget(txtRecipient_, 1, 1);
  grid->setRowStretch(2, 1);
  return tab;
}

QWidget* frmNotifications::BuildPagerTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  chkPager_ = Named(new QCheckBox("Send a &Pager Notification", tab), "chkPager");
  txtPhone_ = Field(tab, "txtPhone", 100, "Type the phone number of the pager you are dialing");
  txtPagerString_ =
      Field(tab, "txtPagerString", 100,
            "Enter an appropriate length of commas (pauses), and then a numeric message for the recipient");
  lblPhone_ = Label(tab, "P&hone Number:", "lblPhone", txtPhone_);
  lblPagerString_ = Label(tab, "Pa&ger String:", "lblPagerString", txtPagerString_);
  grid->addWidget(chkPager_, 0, 0, 1, 2);
  grid->addWidget(lblPhone_, 1, 0);
  grid->addWidget(txtPhone_, 1, 1);
  grid->addWidget(lblPagerString_, 2, 0);
  grid->addWidget(txtPagerString_, 2, 1);
  grid->setRowStretch(3, 1);
  return tab;
}

QWidget* frmNotifications::BuildPopupTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  chkPopup_ = Named(new QCheckBox("Send a Net&work Popup Message", tab), "chkPopup");
  txtNetwork_ =
      Field(tab, "txtNetwork", 100, "Enter the NetBIOS computer name or user name who should receive popup messages");
  lblNetwork_ = Label(tab, "N&etwork Name:", "lblNetwork", txtNetwork_);
  grid->addWidget(chkPopup_, 0, 0, 1, 2);
  grid->addWidget(lblNetwork_, 1, 0);
  grid->addWidget(txtNetwork_, 1, 1);
  grid->setRowStretch(2, 1);
  return tab;
}

QWidget* frmNotifications::BuildSyslogTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  chkSysLog_ = Named(new QCheckBox("&Forward Event Information to Syslog Host Server(s) or Computer(s) Running the "
                                   "Vardel Listener Console",
                                   tab),
                     "chkSysLog");
  txtSyslogServer_ = Field(tab, "txtSyslogServer", 100, nullptr);
  txtUDPPort_ = Named(new QComboBox(tab), "txtUDPPort");
  txtUDPPort_->setEditable(true);
  txtUDPPort_->addItems({"514 (Standard Syslog Port)", "6260 (Default Vardel Listener Console Port)"});
  txtPriority_ = Field(tab, "txtPriority", 100, nullptr);
  cmdPriority_ = Named(new QPushButton("&Build Priority Code...", tab), "cmdPriority");
  lblSyslogServer_ = Label(tab, "S&yslog Server(s) or Listener Console(s):", "lblSyslogServer", txtSyslogServer_);
  lblUDPPort_ = Label(tab, "Send t&o UDP Port:", "lblUDPPort", txtUDPPort_);
  lblPriority_ = Label(tab, "Pr&iority Code:", "lblPriority", txtPriority_);
  auto* lblPriorityInfo = Named(new QLabel("* Note - the Priority Code is ignored when messages are received by "
                                           "workstations running the Vardel Listener Console.  Only syslog host "
                                           "servers record this information.",
                                           tab),
                                "lblPriorityInfo");
  lblPriorityInfo->setWordWrap(true);
  grid->addWidget(chkSysLog_, 0, 0, 1, 3);
  grid->addWidget(lblSyslogServer_, 1, 0);
  grid->addWidget(txtSyslogServer_, 1, 1, 1, 2);
  grid->addWidget(lblUDPPort_, 2, 0);
  grid->addWidget(txtUDPPort_, 2, 1, 1, 2);
  grid->addWidget(lblPriority_, 3, 0);
  grid->addWidget(txtPriority_, 3, 1);
  grid->addWidget(cmdPriority_, 3, 2);
  grid->addWidget(lblPriorityInfo, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);
  connect(cmdPriority_, &QPushButton::clicked, this, &frmNotifications::cmdPriority_Click);
  return tab;
}

QWidget* frmNotifications::BuildDatabaseTab() {
  auto* tab = new QWidget;
  auto* grid = new QGridLayout(tab);
  chkDB_ = Named(new QCheckBox("Store Event Information in a &Database Table", tab), "chkDB");
  optAccess_ = Named(new QRadioButton("Use Microsoft &Access", tab), "optDatabaseType_0");
  optOdbc_ = Named(new QRadioButton("Use ODBC (Microsoft S&QL Server or Oracle)", tab), "optDatabaseType_1");
  txtDBConnection_ =
      Field(tab, "txtDBConnection", 0, "Enter in the Access file or ODBC connection string to your database");
  cmdDataODBCBrowse_ = Named(new QPushButton("&...", tab), "cmdDataODBCBrowse");
  cmdDataODBCBrowse_->setToolTip("Click to Browse");
  cmdDataODBCBrowse_->setFixedWidth(32);
  lstTableName_ = Named(new QComboBox(tab), "lstTableName");
  lstTableName_->setEditable(true);
  lstTableName_->setInsertPolicy(QComboBox::NoInsert);
  lstTableName_->setToolTip("Choose the Vardel table where events will be stored");
  lblDBConnection_ = Label(tab, "Database Path&:", "lblDBConnection", txtDBConnection_);
  lblTableName_ = Label(tab, "&Table Name:", "lblTableName", lstTableName_);
  cdAccess_ =
      Named(new QFileDialog(this, "Select an existing Access database, or type in a new filename to create one."),
            "cdAccess");
  cdAccess_->setNameFilter("Microsoft Access (*.mdb)");
  cdAccess_->setFileMode(QFileDialog::AnyFile);
  cdAccess_->setAcceptMode(QFileDialog::AcceptOpen);
  cdAccess_->setOption(QFileDialog::DontUseNativeDialog);
  grid->addWidget(chkDB_, 0, 0, 1, 3);
  grid->addWidget(optAccess_, 1, 0, 1, 3);
  grid->addWidget(optOdbc_, 2, 0, 1, 3);
  grid->addWidget(lblDBConnection_, 3, 0);
  grid->addWidget(txtDBConnection_, 3, 1);
  grid->addWidget(cmdDataODBCBrowse_, 3, 2);
  grid->addWidget(lblTableName_, 4, 0);
  grid->addWidget(lstTableName_, 4, 1, 1, 2);
  grid->setRowStretch(5, 1);
  connect(optAccess_, &QRadioButton::clicked, this, &frmNotifications::optDatabaseType_Click);
  connect(optOdbc_, &QRadioButton::clicked, this, &frmNotifications::optDatabaseType_Click);
  connect(cmdDataODBCBrowse_, &QPushButton::clicked, this, &frmNotifications::cmdDataODBCBrowse_Click);
  return tab;
}

void frmNotifications::ApplyMethodBoxes() {
  EnableAll({lblRecipient_, txtRecipient_}, chkEmail_->isChecked());
  EnableAll({lblPhone_, lblPagerString_, txtPhone_, txtPagerString_}, chkPager_->isChecked());
  EnableAll({lblNetwork_, txtNetwork_}, chkPopup_->isChecked());
  EnableAll({lblSyslogServer_, lblUDPPort_, lblPriority_, txtSyslogServer_, txtUDPPort_, txtPriority_, cmdPriority_},
            chkSysLog_->isChecked());
  EnableAll(
      {optAccess_, optOdbc_, lblDBConnection_, lblTableName_, txtDBConnection_, lstTableName_, cmdDataODBCBrowse_},
      chkDB_->isChecked());
  EnableAll({lblCustom_, cmbCustom_}, chkCustom_->isChecked());
}

// The list is rebuilt from the configuration database. The five marks follow the header order:
// e-mail, pager, popup, database, syslog. The first row is made current so that Edit, Delete and
// Test have a target.
void frmNotifications::RefreshNotificationList() {
  lvwNotifications_->clear();
  for (const NotificationListRow& row : ListNotifications(*ConfigConnection)) {
    auto* item = new QTreeWidgetItem(lvwNotifications_);
    item->setText(0, Q(row.name));
    item->setIcon(0, AdminImage(22));
    const bool marks[] = {row.email, row.pager, row.popup, row.database, row.syslog};
    for (int c = 0; c < 5; ++c) item->setText(c + 1, marks[c] ? "X" : "");
  }
  if (lvwNotifications_->topLevelItemCount() > 0) lvwNotifications_->setCurrentItem(lvwNotifications_->topLevelItem(0));
}

void frmNotifications::FillTemplateChoices() {
  std::vector<std::string> names = TemplateNames(*ConfigConnection);
  cmbCustom_->clear();
  // With no templates the custom option is unticked and disabled. Nothing in this file enables the
  // box again; ApplyMethodBoxes only enables the label and combo.
  if (names.empty()) {
    chkCustom_->setChecked(false);
    chkCustom_->setEnabled(false);
    cmbCustom_->setEnabled(false);
    return;
  }
  for (const std::string& name : names) cmbCustom_->addItem(Q(name));
  cmbCustom_->setCurrentIndex(0);
}

void frmNotifications::ClearNotificationFields() {
  for (QLineEdit* field : {txtName_, txtNetwork_, txtPagerString_, txtPhone_, txtRecipient_}) field->clear();
  ShowConnection({});
  lstTableName_->setEditText(QString());
  txtPriority_->setText("0");
  // The pager box is enabled only when a data modem index is set.
  chkPager_->setEnabled(DataModemIndex() != 0);
  // Unticking signals only boxes that were ticked, so the lines that follow empty the remaining
  // fields directly.
  for (QCheckBox* box : {chkPager_, chkEmail_, chkPopup_, chkDB_, chkSysLog_, chkCustom_}) box->setChecked(false);
  // A box that was already unticked sends no signal: empty what unticking empties.
  txtSyslogServer_->clear();
  txtUDPPort_->setEditText(QString());
  lstTableName_->clear();
  optAccess_->setChecked(true);
  ApplyMethodBoxes();
}

void frmNotifications::LoadNotificationFields(const std::string& name) {
  // If the notification cannot be loaded, the fields stay as ClearNotificationFields left them.
  // Each method box is ticked only when its stored value is non-empty.
  lstTableName_->clear();
  std::optional<NotificationFields> row = LoadNotification(*ConfigConnection, name);
  if (!row) return;
  txtName_->setText(Q(row->name));
  txtRecipient_->setText(Q(row->recipient));
  if (!row->recipient.empty()) chkEmail_->setChecked(true);
  txtPhone_->setText(Q(row->phone));
  txtPagerString_->setText(Q(row->pagerString));
  // A stored phone number with no data modem keeps its text, but the box is unticked and disabled,
  // so the number shows greyed out.
  if (!row->phone.empty()) {
    if (DataModemIndex() != 0) {
      chkPager_->setChecked(true);
    } else {
      chkPager_->setChecked(false);
      chkPager_->setEnabled(false);
    }
  }
  txtNetwork_->setText(Q(row->network));
  if (!row->network.empty()) chkPopup_->setChecked(true);
  if (!row->connection.empty()) {
    // The database box is ticked before the type is chosen, because ticking it resets the type to
    // Access. ShowConnection then stores the real string, so FillTargetTables sees the unmasked
    // connection through EffectiveConnection.
    chkDB_->setChecked(true);
    (IsAccessPath(row->connection) ? optAccess_ : optOdbc_)->setChecked(true);
    ShowConnection(row->connection);
    FillTargetTables();
  }
  // The saved table is added to the list when it is missing, compared case-insensitively. This
  // keeps it selectable even if listing the target's tables returned nothing.
  if (!row->table.empty() && lstTableName_->findText(Q(row->table), Qt::MatchFixedString) < 0)
    lstTableName_->addItem(Q(row->table));
  lstTableName_->setEditText(Q(row->table));
  if (row->syslogServer.empty()) {
    txtUDPPort_->setCurrentIndex(0);
    txtPriority_->clear();
    chkSysLog_->setChecked(false);
  } else {
    // Ticking syslog selects port 514, so the stored port must be set afterwards. 514 maps to
    // entry 0, 6260 to entry 1, and any other port such as 8514 is shown as typed text.
    chkSysLog_->setChecked(true);
    txtSyslogServer_->setText(Q(row->syslogServer));
    if (row->syslogPort == 514)
      txtUDPPort_->setCurrentIndex(0);
    else if (row->syslogPort == 6260)
      txtUDPPort_->setCurrentIndex(1);
    else
      txtUDPPort_->setEditText(QString::number(row->syslogPort));
    txtPriority_->setText(QString::number(row->syslogPriority));
  }
  // The bound template is selected only if it is still offered, matched exactly and
  // case-sensitively; otherwise the custom box stays unticked.
  const std::string bound = BoundTemplate(*ConfigConnection, name);
  if (!bound.empty()) {
    int index = cmbCustom_->findText(Q(bound), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
      cmbCustom_->setCurrentIndex(index);
      chkCustom_->setChecked(true);
    }
  }
  ApplyMethodBoxes();
}

void frmNotifications::FillTargetTables() {
  const std::string target = EffectiveConnection();
  // Whether to list Access or provider tables is decided from the form of the connection itself,
  // not from the type radio buttons.
  TableListing listing = IsAccessPath(target) ? ListAccessTables(target, false) : ListProviderTables(target);
  lstTableName_->clear();
  for (const std::string& table : listing.names) lstTableName_->addItem(Q(table));
}

std::string frmNotifications::EffectiveConnection() const {
  // While the field still shows exactly what ShowConnection put there, the real connection with
  // its secrets is returned unchanged.
  if (!connectionShown_.isEmpty() && txtDBConnection_->text() == connectionShown_) return connectionSecret_;
  // A part still showing the mask keeps the secret it stands for; typed parts are taken.
  return platform::ado::RestoreMaskedSecrets(S(txtDBConnection_->text()), connectionSecret_);
}

void frmNotifications::ShowConnection(const std::string& connection) {
  // The unmasked string is kept only in this member; the field displays the masked form. An empty
  // connection resets both.
  connectionSecret_ = connection;
  connectionShown_ = Q(platform::ado::MaskSecrets(connection));
  txtDBConnection_->setText(connectionShown_);
}

void frmNotifications::FillTableList(const std::vector<std::string>& names, const QString& text) {
  lstTableName_->clear();
  for (const std::string& name : names) lstTableName_->addItem(Q(name));
  // The edit text is set after the items, so it can hold a name not in the list, such as a
  // placeholder for a new table.
  lstTableName_->setEditText(text);
}

// List mode, also reached by Abandon and by Esc while editing. It hides the properties, shows the
// list, and makes Close the default button.
void frmNotifications::ShowListState() {
  fraNotificationProps_->setEnabled(false);
  fraNotificationProps_->hide();
  cmdSave_->hide();
  cmdAbandon_->hide();
  cmdSave_->setDefault(false);
  fraModifyNotification_->setEnabled(true);
  fraModifyNotification_->show();
  cmdCancel_->show();
  cmdCancel_->setEnabled(true);
  cmdCancel_->setDefault(true);
  cmdCancel_->setFocus();
}

void frmNotifications::ShowEditState() {
  fraModifyNotification_->setEnabled(false);
  fraModifyNotification_->hide();
  cmdCancel_->hide();
  cmdCancel_->setDefault(false);
  fraNotificationProps_->setEnabled(true);
  fraNotificationProps_->show();
  // setCurrentIndex(0) emits no change signal when tab 0 is already current, so the help text is
  // set by an explicit call.
  tabNotifications_->setCurrentIndex(0);
  tabNotifications_Click(0);
  cmdAbandon_->show();
  cmdSave_->show();
  cmdSave_->setDefault(true);
  cmdSave_->setFocus();
}

void frmNotifications::cmdAdd_Click() {
  // editMode_ 1 means a new notification. SaveNotification passes an empty old name for it, and
  // the name of the entry being edited for mode 2.
  editedNotificationName_.clear();
  ClearNotificationFields();
  ShowEditState();
  editMode_ = 1;
}

void frmNotifications::cmdEdit_Click() {
  QTreeWidgetItem* item = lvwNotifications_->currentItem();
  if (lvwNotifications_->topLevelItemCount() == 0 || !item) return;
  editedNotificationName_ = item->text(0);
  // Fields are cleared before loading, because loading ticks boxes but never unticks them, so a
  // previous entry's methods would otherwise remain.
  ClearNotificationFields();
  ShowEditState();
  LoadNotificationFields(S(editedNotificationName_));
  editMode_ = 2;
}

void frmNotifications::cmdDelete_Click() {
  QTreeWidgetItem* item = lvwNotifications_->currentItem();
  if (!item) return;
  const std::string name = S(item->text(0));
  // A non-empty refusal from the core rules is shown and stops the delete before any confirmation
  // is asked.
  if (std::string refusal = DeleteRefusal(*ConfigConnection, RegistryAccess, name); !refusal.empty()) {
    VardelMessage(this, QMessageBox::Warning, Q(refusal));
    return;
  }
  if (VardelMessage(this, QMessageBox::Question, "Are you sure you wish to delete notification " + item->text(0) + "?",
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  DeleteNotification(*ConfigConnection, RegistryAccess, name);
  RefreshNotificationList();
}

void frmNotifications::cmdTest_Click() {
  QTreeWidgetItem* item = lvwNotifications_->currentItem();
  if (!item) return;
  frmNotificationsTest dialog(this);
  // The test dialog is shown only when InitForm succeeds for the selected notification.
  if (dialog.InitForm(S(item->text(0)))) dialog.exec();
}

void frmNotifications::cmdPriority_Click() {
  frmPriorityBuilder builder(this);
  // The builder is handed the priority field itself.
  builder.InitForm(txtPriority_);
  builder.exec();
}

void frmNotifications::tabNotifications_Click(int tab) {
  // The range check keeps the index inside the six help texts; for example, a tab index of -1
  // leaves the label unchanged.
  if (tab >= 0 && tab < 6) lblInfo_->setText(kTabHelp[tab]);
}

void frmNotifications::optDatabaseType_Click() {
  // An Access path and an ODBC string cannot stand in for each other, so switching type drops the
  // connection and the table list.
  ShowConnection({});
  lstTableName_->clear();
}

void frmNotifications::cmdSave_Click() {
  // A failed save leaves the dialog in edit mode with the fields as typed.
  if (!SaveNotification()) return;
  ShowListState();
  RefreshNotificationList();
}

bool frmNotifications::SaveNotification() {
  NotificationFields f;
  f.name = S(txtName_->text());
  // The name is checked first, so that a refused save has created no table.
  if (std::string problem = NotificationNameProblem(f.name); !problem.empty()) {
    VardelMessage(this, QMessageBox::Warning, Q(problem));
    return false;
  }
  f.recipient = S(txtRecipient_->text());
  f.phone = S(txtPhone_->text());
  f.pagerString = S(txtPagerString_->text());
  f.network = S(txtNetwork_->text());
  f.connection = EffectiveConnection();
  f.table = S(lstTableName_->currentText());
  f.syslogServer = S(txtSyslogServer_->text());
  if (!f.syslogServer.empty()) {
    auto port = ReadSyslogPort(S(txtUDPPort_->currentText()));
    auto priority = ReadWholeNumber(S(txtPriority_->text()));
    if (!port || !priority) {
      VardelMessage(this, QMessageBox::Warning, "The following error has occured:  13\nType mismatch");
      return false;
    }
    f.syslogPort = *port;
    f.syslogPriority = *priority;
  }
  // A table name not found in the list, compared case-insensitively, is treated as new and created
  // before the row is saved.
  if (chkDB_->isChecked() && lstTableName_->findText(lstTableName_->currentText(), Qt::MatchFixedString) < 0 &&
      !CreateTable(lstTableName_->currentText())) {
    VardelMessage(this, QMessageBox::Warning,
                  "Your new table could not be created.  Are you using a valid database connection string?");
    return false;
  }
  // The table is read again because CreateTable can rewrite it, for example to schema.name on
  // Oracle.
  f.table = S(lstTableName_->currentText());
  const std::string bound = chkCustom_->isChecked() ? S(cmbCustom_->currentText()) : std::string();
  // The namespace qualification reaches the free save function; an unqualified name would find
  // this member instead.
  RowChange change = vardel::SaveNotification(*ConfigConnection, RegistryAccess,
                                              editMode_ == 1 ? std::string() : S(editedNotificationName_), f, bound);
  if (!change.ok) {
    VardelMessage(this, QMessageBox::Warning, Q(change.message));
    return false;
  }
  return true;
}

bool frmNotifications::CreateTable(const QString& name) {
  const std::string target = EffectiveConnection();
  platform::ado::Error error;
  // The Access radio selects an Access target. Otherwise ProviderTargetOf decides between Oracle
  // and SQL Server from the connection, and reports an error when it cannot.
  if (optAccess_->isChecked()) {
    if (CreateArchiveTable(ArchiveTarget::Access, target, S(name), "", "", error)) return true;
    VardelMessage(this, QMessageBox::Warning, Q(CreateTableErrorText(error)));
    return false;
  }
  const std::optional<ArchiveTarget> kind = ProviderTargetOf(target, error);
  if (!kind) {
    VardelMessage(this, QMessageBox::Warning, Q(CreateTableErrorText(error)));
    return false;
  }
  const bool oracle = *kind == ArchiveTarget::Oracle;
  std::string schema, tablespace;
  if (oracle) {
    // Oracle needs a schema. The prompt repeats until one is entered or the user declines to
    // retry; a cancelled input returns an empty string, which counts as blank. The tablespace may
    // be left blank.
    while (true) {
      schema = S(QInputDialog::getText(this, "Oracle DB Detected - Enter Schema",
                                       "Please enter the schema where you would like the " + name +
                                           " table to be located.  You must specify a schema to continue.  Contact "
                                           "your Oracle DBA if you are unsure of the schema you should use."));
      if (!schema.empty()) break;
      if (VardelMessage(this, QMessageBox::Question,
                        "You must explicitly specify the schema where you want your table to be created.  Would you "
                        "like to try this operation again?",
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    }
    tablespace = S(QInputDialog::getText(this, "Oracle DB Detected - Enter Tablespace",
                                         "Please enter the tablespace where you would like the " + name +
                                             " table to be stored.  Leave this option blank to use the default "
                                             "tablespace of your login."));
  }
  if (!CreateArchiveTable(oracle ? ArchiveTarget::Oracle : ArchiveTarget::SqlServer, target, S(name), schema,
                          tablespace, error)) {
    VardelMessage(this, QMessageBox::Warning, Q(CreateTableErrorText(error)));
    return false;
  }
  // The saved name carries the schema: schema EVT and table Events become "EVT.Events".
  if (oracle) lstTableName_->setEditText(Q(schema) + "." + name);
  return true;
}

void frmNotifications::cmdDataODBCBrowse_Click() {
  // An Access file may be an existing or a new name. The connection is shown before its tables are
  // listed, so it stays in the field even when listing fails.
  if (optAccess_->isChecked()) {
    if (cdAccess_->exec() != QDialog::Accepted || cdAccess_->selectedFiles().isEmpty()) return;
    const std::string file = S(cdAccess_->selectedFiles().front());
    ShowConnection(file);
    TableListing listing = ListAccessTables(file);
    if (!listing.ok) {
      VardelMessage(this, QMessageBox::Warning,
                    listing.error.description == kCannotCreateAccess ? Q(listing.error.description)
                                                                     : Q(SaveErrorText(listing.error)));
      return;
    }
    FillTableList(listing.names, Q(std::string(kAccessTablePlaceholder)));
    return;
  }
  std::optional<std::string> chosen = frmDataSource::Prompt(this);
  if (!chosen) return;
  ShowConnection(*chosen);
  TableListing listing = ListProviderTables(*chosen);
  if (!listing.ok) {
    VardelMessage(this, QMessageBox::Warning, Q(SaveErrorText(listing.error)));
    return;
  }
  // The placeholder table name depends on whether the listing reports an Oracle target.
  FillTableList(listing.names, Q(std::string(listing.oracle ? kOracleTablePlaceholder : kAccessTablePlaceholder)));
}

void ShowNotifications(QWidget* parent) {
  frmNotifications dialog(parent);
  dialog.exec();
}

void frmNotifications::reject() {
  // A visible Abandon button means an entry is open, so Esc returns to the list instead of closing
  // the dialog.
  if (!cmdAbandon_->isHidden()) {
    ShowListState();
    return;
  }
  QDialog::reject();
}

}  // namespace vardel
