// The alarm and category editor.
#include "admin/alarms/frmAlarms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/alarms/frmAlarmInformation.h"
#include "admin/core/modMain.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Converts between std::string and QString, both ways as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// First entry of the notification list; saving with it selected leaves the alarm's notification
// name empty.
constexpr char kNone[] = "<NONE>";
constexpr char kSelectAlarm[] = "You must select an alarm before performing this operation";
constexpr char kInstructions[] =
    "Leave all alarm fields blank that should not be used when watching new event log entries.  Substrings are "
    "supported for Source, Category, User, Computer, and Description fields.";

// A limit of 0 keeps Qt's default maximum length.
QLineEdit* NewBox(QWidget* parent, const char* name, int limit = 0) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  if (limit) box->setMaxLength(limit);
  return box;
}

}  // namespace

frmAlarms::frmAlarms(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAlarms");
  setWindowTitle("Define Alarms");
  auto* top = new QVBoxLayout(this);

  // The browse layout: the tree, its comment and the three commands.
  fraModifyAlarms_ = new QGroupBox("Add, Edit, and Delete Alarms", this);
  fraModifyAlarms_->setObjectName("fraModifyAlarms");
  auto* browse = new QGridLayout(fraModifyAlarms_);
  tvAlarms_ = new CatalogueTree(CatalogueTree::Mode::Lazy, fraModifyAlarms_);
  tvAlarms_->setObjectName("tvAlarms");
  // Items are never edited by the usual triggers; a category label becomes editable only through
  // Edit, which sets the flag and opens the editor itself.
  tvAlarms_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  browse->addWidget(tvAlarms_, 0, 0, 4, 1);
  cmdAdd_ = new QPushButton("&Add", fraModifyAlarms_);
  cmdAdd_->setObjectName("cmdAdd");
  cmdEdit_ = new QPushButton("&Edit", fraModifyAlarms_);
  cmdEdit_->setObjectName("cmdEdit");
  cmdDelete_ = new QPushButton("&Delete", fraModifyAlarms_);
  cmdDelete_->setObjectName("cmdDelete");
  browse->addWidget(cmdAdd_, 0, 1);
  browse->addWidget(cmdEdit_, 1, 1);
  browse->addWidget(cmdDelete_, 2, 1);
  auto* lblDescription = new QLabel("&Comment:", fraModifyAlarms_);
  lblDescription->setObjectName("lblDescription");
  txtDescription_ = NewBox(fraModifyAlarms_, "txtDescription");
  txtDescription_->setReadOnly(true);
  lblDescription->setBuddy(txtDescription_);
  browse->addWidget(lblDescription, 4, 0, 1, 2);
  browse->addWidget(txtDescription_, 5, 0, 1, 2);
  // The tree spans the four rows beside the buttons; row 3 takes the stretch so the three buttons
  // stay packed at the top.
  browse->setRowStretch(3, 1);
  top->addWidget(fraModifyAlarms_, 1);

  // The edit layout: the alarm's criteria.
  fraAlarmProps_ = new QGroupBox("Alarm Properties", this);
  fraAlarmProps_->setObjectName("fraAlarmProps");
  auto* props = new QGridLayout(fraAlarmProps_);
  int r = 0;
  // Puts a label and its box on the current row r, captured by reference; the caller advances r,
  // so two calls with columns 0 and 2 share one row.
  auto field = [&](const char* labelName, const char* caption, QWidget* box, int column = 0) {
    auto* label = new QLabel(caption, fraAlarmProps_);
    label->setObjectName(labelName);
    label->setBuddy(box);
    props->addWidget(label, r, column);
    props->addWidget(box, r, column + 1);
  };
  txtSource_ = NewBox(fraAlarmProps_, "txtSource", 250);
  txtCategory_ = NewBox(fraAlarmProps_, "txtCategory");
  txtUser_ = NewBox(fraAlarmProps_, "txtUser", 255);
  txtComputer_ = NewBox(fraAlarmProps_, "txtComputer", 255);
  txtEventID_ = NewBox(fraAlarmProps_, "txtEventID", 12);
  field("lblSource", "&Source:", txtSource_);
  field("lblCategory", "&Category:", txtCategory_, 2);
  ++r;
  field("lblUser", "Use&r:", txtUser_);
  field("lblComputer", "Compu&ter:", txtComputer_, 2);
  ++r;
  field("lblEventID", "Event &ID:", txtEventID_);
  auto* fraTypes = new QGroupBox("Type", fraAlarmProps_);
  fraTypes->setObjectName("fraTypes");
  auto* types = new QHBoxLayout(fraTypes);
  const char* typeCaptions[] = {"Inform&ation", "&Warning", "&Error", "&Failure Audit", "S&uccess Audit"};
  // Box i stands for bit 1 << i of the alarm's type mask: Warning (i = 1) and Failure Audit (i =
  // 3) checked give 2 + 8 = 10.
  for (std::size_t i = 0; i < chkType_.size(); ++i) {
    chkType_[i] = new QCheckBox(typeCaptions[i], fraTypes);
    chkType_[i]->setObjectName(QStringLiteral("chkType_%1").arg(i));
    types->addWidget(chkType_[i]);
  }
  fraTypes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  ++r;
  props->addWidget(fraTypes, r++, 0, 1, 4);
  auto* lblEventDesc = new QLabel("Description:", fraAlarmProps_);
  lblEventDesc->setObjectName("lblEventDesc");
  // Both radio buttons share one parent, so checking one unchecks the other; index 1 means the
  // description must match exactly.
  optMatchEntireDescription_[0] = new QRadioButton("C&ontains:", fraAlarmProps_);
  optMatchEntireDescription_[1] = new QRadioButton("&Match Description Exactly:", fraAlarmProps_);
  for (std::size_t i = 0; i < 2; ++i) optMatchEntireDescription_[i]->setObjectName(QStringLiteral("optMatchEntireDescription_%1").arg(i));
  cmdTab_ = new QPushButton("I&nsert TAB", fraAlarmProps_);
  cmdTab_->setObjectName("cmdTab");
  cmdCRLF_ = new QPushButton("Insert CR&LF", fraAlarmProps_);
  cmdCRLF_->setObjectName("cmdCRLF");
  auto* descriptionRow = new QHBoxLayout;
  descriptionRow->addWidget(lblEventDesc);
  descriptionRow->addWidget(optMatchEntireDescription_[0]);
  descriptionRow->addWidget(optMatchEntireDescription_[1]);
  descriptionRow->addStretch();
  descriptionRow->addWidget(cmdTab_);
  descriptionRow->addWidget(cmdCRLF_);
  props->addLayout(descriptionRow, r++, 0, 1, 4);
  txtEventDesc_ = new QPlainTextEdit(fraAlarmProps_);
  txtEventDesc_->setObjectName("txtEventDesc");
  txtEventDesc_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtEventDesc_->setMinimumHeight(70);
  lblEventDesc->setBuddy(txtEventDesc_);
  // The description box's row takes the frame's spare height.
  props->setRowStretch(r, 1);
  props->addWidget(txtEventDesc_, r++, 0, 1, 4);
  txtThreshold_ = NewBox(fraAlarmProps_, "txtThreshold", 12);
  field("lblThreshold", "T&hreshold Limit:", txtThreshold_);
  auto* lblThresholdExplanation = new QLabel("(number of times it must happen before notification)", fraAlarmProps_);
  lblThresholdExplanation->setObjectName("lblThresholdExplanation");
  props->addWidget(lblThresholdExplanation, r++, 2, 1, 2);
  txtTimeout_ = NewBox(fraAlarmProps_, "txtTimeout", 12);
  field("lblTimeout", "Threshol&d Timeout:", txtTimeout_);
  auto* lblTimeoutExplanation = new QLabel("(seconds before threshold limit counter is reset)", fraAlarmProps_);
  lblTimeoutExplanation->setObjectName("lblTimeoutExplanation");
  props->addWidget(lblTimeoutExplanation, r++, 2, 1, 2);
  lstSpecificNotification_ = new QComboBox(fraAlarmProps_);
  lstSpecificNotification_->setObjectName("lstSpecificNotification");
  field("lblSpecificNotification", "S&pecific Notification:", lstSpecificNotification_);
  ++r;
  top->addWidget(fraAlarmProps_, 1);

  lblInstructions_ = new QLabel(this);
  lblInstructions_->setObjectName("lblInstructions");
  lblInstructions_->setWordWrap(true);
  top->addWidget(lblInstructions_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave_ = new QPushButton("Save", this);
  cmdSave_->setObjectName("cmdSave");
  cmdAbandon_ = new QPushButton("Abandon", this);
  cmdAbandon_->setObjectName("cmdAbandon");
  cmdCancel_ = new QPushButton("Close", this);
  cmdCancel_->setObjectName("cmdCancel");
  buttons->addWidget(cmdSave_);
  buttons->addWidget(cmdAbandon_);
  buttons->addWidget(cmdCancel_);
  top->addLayout(buttons);

  connect(cmdAdd_, &QPushButton::clicked, this, &frmAlarms::cmdAdd_Click);
  connect(cmdEdit_, &QPushButton::clicked, this, &frmAlarms::cmdEdit_Click);
  connect(cmdDelete_, &QPushButton::clicked, this, &frmAlarms::cmdDelete_Click);
  connect(cmdSave_, &QPushButton::clicked, this, &frmAlarms::cmdSave_Click);
  connect(cmdAbandon_, &QPushButton::clicked, this, &frmAlarms::cmdAbandon_Click);
  // Close accepts the dialog, while Esc and the close box go through reject.
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdTab_, &QPushButton::clicked, this, [this] { InsertToken("<TAB>"); });
  connect(cmdCRLF_, &QPushButton::clicked, this, [this] { InsertToken("<CRLF>"); });
  // The caret is remembered on every move so InsertToken knows where to insert after a button
  // click.
  connect(txtEventDesc_, &QPlainTextEdit::cursorPositionChanged, this,
          [this] { caret_ = txtEventDesc_->textCursor().position(); });
  // Only the new current node is passed on; a null one is ignored by ShowNodeHint.
  connect(tvAlarms_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { ShowNodeHint(node); });
  // itemChanged fires for any change to any item; CategoryLabelEdited acts only on the category
  // whose label Edit opened.
  connect(tvAlarms_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) { CategoryLabelEdited(node); });

  // The OS nodes must exist before the hint is shown for whatever node is current.
  tvAlarms_->FillOSNodes();
  ShowBrowseLayout();
  ShowNodeHint(tvAlarms_->currentItem());
  resize(640, 560);
}

void frmAlarms::ShowBrowseLayout() {
  // Browse is the state in which Save does nothing and Esc closes the dialog.
  state_ = State::Browse;
  fraAlarmProps_->hide();
  fraAlarmProps_->setEnabled(false);
  for (QPushButton* b : {cmdSave_, cmdAbandon_}) {
    b->hide();
    b->setEnabled(false);
    b->setDefault(false);
  }
  fraModifyAlarms_->show();
  fraModifyAlarms_->setEnabled(true);
  cmdCancel_->show();
  cmdCancel_->setEnabled(true);
  cmdCancel_->setDefault(true);
  lblInstructions_->clear();
}

// Leaves state_ as it is; cmdAdd_Click and cmdEdit_Click set Adding or Editing after calling it.
void frmAlarms::ShowEditLayout() {
  fraModifyAlarms_->hide();
  fraModifyAlarms_->setEnabled(false);
  cmdCancel_->hide();
  cmdCancel_->setEnabled(false);
  cmdCancel_->setDefault(false);
  fraAlarmProps_->show();
  fraAlarmProps_->setEnabled(true);
  for (QPushButton* b : {cmdSave_, cmdAbandon_}) {
    b->show();
    b->setEnabled(true);
  }
  cmdSave_->setDefault(true);
  lblInstructions_->setText(kInstructions);
}

// Resets the criteria to blank, Contains and no types; threshold, timeout and notification are not
// touched here.
void frmAlarms::ClearAlarmFields() {
  for (QLineEdit* box : {txtSource_, txtCategory_, txtUser_, txtComputer_, txtEventID_}) box->clear();
  txtEventDesc_->clear();
  optMatchEntireDescription_[0]->setChecked(true);
  for (QCheckBox* box : chkType_) box->setChecked(false);
}

// Rebuilt each time an alarm is opened, so notifications added meanwhile appear; <NONE> stays
// first and selected.
void frmAlarms::FillSpecificNotificationList() {
  lstSpecificNotification_->clear();
  lstSpecificNotification_->addItem(kNone);
  if (ConfigConnection)
    for (const std::string& name : AlarmCatalogue(*ConfigConnection, RegistryAccess).NotificationNames())
      lstSpecificNotification_->addItem(Q(name));
  lstSpecificNotification_->setCurrentIndex(0);
}

void frmAlarms::LoadAlarmFields() {
  QTreeWidgetItem* node = tvAlarms_->SelectedNode();
  if (!node || !ConfigConnection) return;
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  // The alarm is looked up by its label and the category index taken from the node; if no row
  // comes back the fields keep what ClearAlarmFields left.
  std::optional<AlarmRow> row = catalogue.LoadAlarm(S(node->text(0)), S(CatalogueTree::CategoryIndexOf(node)));
  if (!row) return;
  for (std::size_t i = 0; i < chkType_.size(); ++i) chkType_[i]->setChecked(row->typeMask & (1 << i));
  txtDescription_->setText(Q(row->comment));
  txtSource_->setText(Q(row->source));
  txtCategory_->setText(Q(row->category));
  txtUser_->setText(Q(row->user));
  txtComputer_->setText(Q(row->computer));
  txtEventDesc_->setPlainText(Q(row->eventDescription));
  const AlarmNumberTexts numbers = AlarmNumberTextsOf(*row);
  txtThreshold_->setText(Q(numbers.thresholdCount));
  txtTimeout_->setText(Q(numbers.thresholdTimeout));
  txtEventID_->setText(Q(numbers.eventId));
  optMatchEntireDescription_[row->matchEntireDescription ? 1 : 0]->setChecked(true);
  const int notification = lstSpecificNotification_->findText(Q(row->notificationName));
  // An empty notification name, or one not in the list, falls back to <NONE>.
  lstSpecificNotification_->setCurrentIndex(row->notificationName.empty() || notification < 0 ? 0 : notification);
}

void frmAlarms::InsertToken(const QString& token) {
  QString text = txtEventDesc_->toPlainText();
  // The remembered caret is clamped to the text: with "abc" and a caret of 10 the token goes after
  // the c. The token is inserted as literal text such as <TAB>.
  const int at = std::min<int>(caret_, static_cast<int>(text.size()));
  text.insert(at, token);
  txtEventDesc_->setPlainText(text);
}

void frmAlarms::ShowNodeHint(QTreeWidgetItem* node) {
  if (!node) return;
  const CatalogueNodeKind kind = CatalogueTree::KindOf(node);
  // Nodes with a fixed hint show it; an alarm node shows its stored comment; any other node leaves
  // the box as it was.
  if (const std::string_view hint = NodeHint(kind); !hint.empty()) {
    txtDescription_->setText(QString::fromUtf8(hint.data(), hint.size()));
  } else if (kind == CatalogueNodeKind::Alarm && ConfigConnection) {
    AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
    if (std::optional<AlarmRow> row = catalogue.LoadAlarm(S(node->text(0)), S(CatalogueTree::CategoryIndexOf(node))))
      txtDescription_->setText(Q(row->comment));
  }
}

void frmAlarms::cmdAdd_Click() {
  // Blank name and comment make the information dialog open empty for a new alarm.
  InfoName.clear();
  InfoComment.clear();
  ClearAlarmFields();
  ShowEditLayout();
  fraAlarmProps_->setTitle("Alarm Properties: New Alarm");
  FillSpecificNotificationList();
  state_ = State::Adding;
}

void frmAlarms::cmdEdit_Click() {
  QTreeWidgetItem* node = tvAlarms_->SelectedNode();
  if (node && tvAlarms_->IsCategoryNode(node)) {
    {
      // Signals are blocked while the flag is set, so this change does not reach
      // CategoryLabelEdited through itemChanged.
      QSignalBlocker block(tvAlarms_);
      node->setFlags(node->flags() | Qt::ItemIsEditable);
    }
    // Key and label are recorded before the editor opens, so the edit can be recognised and the
    // old label restored.
    editedCategoryKey_ = CatalogueTree::Key(node);
    editedCategoryText_ = node->text(0);
    tvAlarms_->editItem(node);
    return;
  }
  if (node && tvAlarms_->IsAlarmNode(node)) {
    InfoName = node->text(0);
    // The comment comes from the box ShowNodeHint filled when this alarm became current.
    InfoComment = txtDescription_->text();
    ShowEditLayout();
    // The frame names the alarm being edited.
    fraAlarmProps_->setTitle("Alarm Properties: " + node->text(0));
    // Clearing before loading means an alarm that no longer loads shows blank fields rather than
    // another alarm's.
    ClearAlarmFields();
    FillSpecificNotificationList();
    LoadAlarmFields();
    state_ = State::Editing;
    return;
  }
  // Any other node, or none, gets the warning.
  VardelMessage(this, QMessageBox::Warning, QString(kSelectAlarm) + ".");
}

void frmAlarms::CategoryLabelEdited(QTreeWidgetItem* node) {
  // Ignores itemChanged from every other item, and from any change once this edit has been
  // handled.
  if (editedCategoryKey_.isEmpty() || CatalogueTree::Key(node) != editedCategoryKey_) return;
  const QString key = editedCategoryKey_;
  const QString oldText = editedCategoryText_;
  // Clearing the key first ends the edit session, and the blocker keeps the label and data changes
  // below from re-entering.
  editedCategoryKey_.clear();
  QSignalBlocker block(tvAlarms_);
  node->setFlags(node->flags() & ~Qt::ItemIsEditable);
  const QString newText = node->text(0);
  auto restore = [&] { node->setText(0, oldText); };
  if (newText == oldText) return;
  // An emptied label is put back without asking.
  if (newText.isEmpty()) return restore();
  if (std::optional<std::string> refusal = CheckCategoryRename(S(newText))) {
    VardelMessage(this, QMessageBox::Warning, Q(*refusal));
    return restore();
  }
  const std::string os = NodeOS(S(key));
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  // The OS part of the key is read as a number; the rename returns the category's new index, or
  // nothing on failure.
  std::optional<std::string> newIndex = catalogue.RenameCategory(NodeIndex(S(key)), Q(os).toInt(), S(newText));
  if (!newIndex) {
    VardelMessage(this, QMessageBox::Warning,
                  QString("The following error occurred when attempting to edit your alarm category name:  Error #%1, %2")
                      .arg(catalogue.LastError().number)
                      .arg(Q(catalogue.LastError().description)));
    return restore();
  }
  // The node's own key is rewritten with the new index so later lookups by key still find it.
  node->setData(0, Qt::UserRole, Q(CategoryNodeKey(os, *newIndex)));
  // The children carry the old index in their keys: read them again under the new one.
  tvAlarms_->RefreshNode(node);
}

void frmAlarms::cmdDelete_Click() {
  QTreeWidgetItem* node = tvAlarms_->SelectedNode();
  // No selection is ignored silently; an OS or log type node draws the warning.
  if (!node) return;
  if (!tvAlarms_->IsCategoryNode(node) && !tvAlarms_->IsAlarmNode(node)) {
    VardelMessage(this, QMessageBox::Warning, kSelectAlarm);
    return;
  }
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  const bool alarm = tvAlarms_->IsAlarmNode(node);
  const std::string categoryIndex = S(CatalogueTree::CategoryIndexOf(node));
  // A watched alarm is refused before the question, as the delete itself would refuse it.
  if (alarm && catalogue.IsWatchedOnALog(S(node->text(0)), categoryIndex)) {
    VardelMessage(this, QMessageBox::Warning, Q(*CatalogueDeleteRefusal(CatalogueDelete::BoundToLog)));
    return;
  }
  if (VardelMessage(this, QMessageBox::Question,
                    "Are you sure you wish to delete alarm or alarm category " + node->text(0) + "?",
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The outcome is mapped to a message; a result with no message counts as success.
  const CatalogueDelete outcome =
      alarm ? catalogue.DeleteAlarm(S(node->text(0)), categoryIndex) : catalogue.DeleteCategory(categoryIndex);
  if (std::optional<std::string> refusal = CatalogueDeleteRefusal(outcome)) {
    VardelMessage(this, QMessageBox::Warning, Q(*refusal));
    return;
  }
  // Only the parent is read again, which drops the deleted node from the tree.
  if (QTreeWidgetItem* parent = node->parent()) tvAlarms_->RefreshNode(parent);
}

void frmAlarms::cmdSave_Click() {
  // Save is inert in Browse, since no alarm is open.
  if (state_ == State::Browse) return;
  bool focusTimeout = false;
  // Threshold and timeout are checked before anything else; the box named by the check gets focus.
  if (std::optional<std::string> refusal =
          CheckThresholds(S(txtThreshold_->text()), S(txtTimeout_->text()), &focusTimeout)) {
    VardelMessage(this, QMessageBox::Warning, Q(*refusal));
    (focusTimeout ? txtTimeout_ : txtThreshold_)->setFocus();
    return;
  }
  // The information dialog only sets InfoCancelled on reject, so it is cleared first; the dialog
  // is scoped so it is gone before the tree is touched.
  InfoCancelled = false;
  {
    frmAlarmInformation information(*this);
    information.InitForm();
    information.exec();
  }
  if (InfoCancelled) return;

  // The node selected when Save was pressed gives the old name and category used to find the row
  // being updated and the category to refresh.
  QTreeWidgetItem* node = tvAlarms_->SelectedNode();
  const QString oldName = node ? node->text(0) : QString();
  const QString oldCategoryIndex = node ? CatalogueTree::CategoryIndexOf(node) : QString();
  AlarmRow row;
  row.name = S(InfoName);
  row.comment = S(InfoComment);
  for (std::size_t i = 0; i < chkType_.size(); ++i)
    if (chkType_[i]->isChecked()) row.typeMask += 1 << i;
  row.source = S(txtSource_->text());
  row.category = S(txtCategory_->text());
  row.user = S(txtUser_->text());
  row.computer = S(txtComputer_->text());
  // Surrounding whitespace is dropped; inserted tokens inside stay as typed.
  row.eventDescription = S(txtEventDesc_->toPlainText().trimmed());
  row.matchEntireDescription = optMatchEntireDescription_[1]->isChecked();
  if (lstSpecificNotification_->currentText() != kNone) row.notificationName = S(lstSpecificNotification_->currentText());
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  const AlarmPlacement placement{S(InfoOS), S(InfoLogType), S(InfoCategory), InfoNewCategory};
  bool saved = false;
  // This preset error is what is reported when the number texts cannot be read, as no catalogue
  // call runs then.
  platform::ado::Error error{13, "Type mismatch", "Vardel", 0};
  if (ReadAlarmNumbers({S(txtEventID_->text()), S(txtThreshold_->text()), S(txtTimeout_->text())}, row)) {
    saved = state_ == State::Adding
                ? catalogue.InsertAlarm(row, placement)
                : catalogue.UpdateAlarm(S(oldName), S(oldCategoryIndex), row, placement);
    error = catalogue.LastError();
  }
  if (!saved) {
    // What was typed stays for the user to mend or abandon.
    VardelMessage(this, QMessageBox::Warning, Q(SaveErrorText(error)));
    return;
  }
  // The edit frame is hidden before the refresh, and the browse layout comes back only after the
  // saved alarm has been selected.
  fraAlarmProps_->hide();
  RefreshAfterSave(oldCategoryIndex);
  ShowBrowseLayout();
}

void frmAlarms::reject() {
  // Esc while an alarm is open abandons the edit, as Abandon does; the dialog stays.
  if (state_ != State::Browse) {
    cmdAbandon_Click();
    return;
  }
  QDialog::reject();
}

void frmAlarms::RefreshAfterSave(const QString& oldCategoryIndex) {
  // The log type that received the alarm shows its categories afresh (a new category
  // among them); the category it left shows its alarms afresh.
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  std::optional<int> os = catalogue.OSIndex(S(InfoOS));
  std::optional<int> logType = catalogue.LogTypeIndex(S(InfoLogType));
  // With the OS or log type not found, nothing in the tree is refreshed.
  if (!os || !logType) return;
  const std::string osText = std::to_string(*os);
  const std::string newIndex = CategoryIndex(S(InfoCategory), *os);
  // Only an edit has an old category; adding leaves nothing to refresh there.
  if (QTreeWidgetItem* oldCategory =
          state_ == State::Editing ? tvAlarms_->FindKey(Q(CategoryNodeKeyOfIndex(S(oldCategoryIndex)))) : nullptr)
    tvAlarms_->RefreshNode(oldCategory);
  QTreeWidgetItem* logNode = tvAlarms_->FindKey(Q(LogTypeNodeKey(osText, std::to_string(*logType))));
  if (!logNode) return;
  // An existing category node is refreshed; a new category only shows after its log type node is
  // refreshed, and that happens only while it is expanded.
  if (QTreeWidgetItem* category = tvAlarms_->FindKey(Q(CategoryNodeKey(osText, newIndex)))) {
    tvAlarms_->RefreshNode(category);
  } else if (logNode->isExpanded()) {
    tvAlarms_->RefreshNode(logNode);
  }
  // The saved alarm becomes current when its node can be found.
  if (QTreeWidgetItem* alarm = tvAlarms_->FindKey(Q(AlarmNodeKey(osText, newIndex, S(InfoName)))))
    tvAlarms_->setCurrentItem(alarm);
}

// Nothing is written to the catalogue.
void frmAlarms::cmdAbandon_Click() { ShowBrowseLayout(); }

}  // namespace vardel
