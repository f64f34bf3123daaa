// The alarm information dialog.
#include "admin/alarms/frmAlarmInformation.h"

#include <QGridLayout>
#include <QLabel>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/frmAlarms.h"
#include "admin/core/modMain.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Converts between std::string and QString, both ways as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Appends the names in the order given, keeping whatever items the list already has.
void AddNames(QComboBox* list, const std::vector<std::string>& names) {
  for (const std::string& name : names) list->addItem(Q(name));
}

/// Selects the first entry equal to text, letter case ignored; false when none is.
bool SelectText(QComboBox* list, const QString& text) {
  // Walks items from the top, so among names differing only in case the earliest wins; selecting
  // it fires currentIndexChanged only when the index actually changes.
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      list->setCurrentIndex(i);
      return true;
    }
  return false;
}

}  // namespace

// The alarm editor is both the Qt parent and the place answers are written to, so it must outlive
// this dialog.
frmAlarmInformation::frmAlarmInformation(frmAlarms& editor) : QDialog(&editor), editor_(editor) {
  setObjectName("frmAlarmInformation");
  setWindowTitle("Alarm Information");
  auto* grid = new QGridLayout(this);
  // Buddying the label makes its & mnemonic move focus to the field on the same row.
  auto row = [&](int r, const char* labelName, const char* caption, QWidget* field) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(labelName);
    label->setBuddy(field);
    grid->addWidget(label, r, 0);
    grid->addWidget(field, r, 1);
  };
  txtName_ = new QLineEdit(this);
  txtName_->setObjectName("txtName");
  txtName_->setToolTip("Type in a unique name to identify the alarm");
  txtDescription_ = new QLineEdit(this);
  txtDescription_->setObjectName("txtDescription");
  txtDescription_->setMaxLength(249);
  txtDescription_->setToolTip("Type in a description about the alarm's purpose");
  lstOS_ = new QComboBox(this);
  lstOS_->setObjectName("lstOS");
  lstOS_->setToolTip("Choose an Operating System");
  lstLogType_ = new QComboBox(this);
  lstLogType_->setObjectName("lstLogType");
  lstLogType_->setToolTip("Select the log type where this alarm can be found");
  lstCategory_ = new QComboBox(this);
  lstCategory_->setObjectName("lstCategory");
  lstCategory_->setEditable(true);
  // Typed text is never added to the list, so IsNewCategory can tell a new category by its absence
  // from the items.
  lstCategory_->setInsertPolicy(QComboBox::NoInsert);
  lstCategory_->setToolTip("Choose an existing category or type in a new category for this alarm");
  row(0, "lblName", "&Name:", txtName_);
  row(1, "lblDescription", "&Comment:", txtDescription_);
  row(2, "lblOS", "&Operating System:", lstOS_);
  row(3, "lblLog", "&Log:", lstLogType_);
  row(4, "lblCategory", "C&ategory:", lstCategory_);
  auto* lblInfo = new QLabel(
      "NOTE:  The OS, Log, and Category areas are used for organizational and grouping purposes only - they do not "
      "restrict the use of the alarm to a specific type of operating system or event log.  Also, if you need to "
      "create a new category, simply type it in the list box before pressing OK.",
      this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  grid->addWidget(lblInfo, 5, 0, 1, 2);
  const OkCancelButtons buttons = AddOkCancelRow(grid, 6, 0, 2);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;
  connect(cmdOK_, &QPushButton::clicked, this, &frmAlarmInformation::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmAlarmInformation::reject);
  // Choosing an OS refills the log types and selects the first; because that selection happens
  // after FillLogTypeList's blocker is gone, it fires the log type handler below, which refills
  // the categories in turn. With no log types the index stays -1 and the categories are not
  // refilled.
  connect(lstOS_, &QComboBox::currentIndexChanged, this, [this] {
    FillLogTypeList();
    if (lstLogType_->count() > 0) lstLogType_->setCurrentIndex(0);
  });
  connect(lstLogType_, &QComboBox::currentIndexChanged, this, [this] {
    FillCategoryList();
    if (lstCategory_->count() > 0) lstCategory_->setCurrentIndex(0);
  });
  // The NOTE wraps: the height follows from the width, so that it shows whole.
  constexpr int kWidth = 520;
  resize(kWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height());
}

// Must run before exec. FillOSList leaves no selection, so picking index 0 is a real change and
// starts the OS, log type, category refill; only then can PreselectFromTree find the tree's names
// in the lists.
void frmAlarmInformation::InitForm() {
  txtName_->setText(editor_.InfoName);
  txtDescription_->setText(editor_.InfoComment);
  FillOSList();
  if (lstOS_->count() > 0) lstOS_->setCurrentIndex(0);
  PreselectFromTree();
}

void frmAlarmInformation::FillOSList() {
  // The blocker keeps clear and addItem, which moves the selection to the first item added, from
  // starting the refill with a half-filled list; -1 then makes the caller's next selection a real
  // change.
  QSignalBlocker block(lstOS_);
  lstOS_->clear();
  if (ConfigConnection) AddNames(lstOS_, AlarmCatalogue(*ConfigConnection, RegistryAccess).OSNames());
  lstOS_->setCurrentIndex(-1);
}

void frmAlarmInformation::FillLogTypeList() {
  QSignalBlocker block(lstLogType_);
  lstLogType_->clear();
  if (ConfigConnection) {
    AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
    // An OS name the catalogue does not know falls back to OS index 0.
    AddNames(lstLogType_, catalogue.LogTypeNames(catalogue.OSIndex(S(lstOS_->currentText())).value_or(0)));
  }
  lstLogType_->setCurrentIndex(-1);
}

void frmAlarmInformation::FillCategoryList() {
  lstCategory_->clear();
  if (!ConfigConnection) return;
  AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
  std::optional<int> os = catalogue.OSIndex(S(lstOS_->currentText()));
  std::optional<int> logType = catalogue.LogTypeIndex(S(lstLogType_->currentText()));
  // With either name not found in the catalogue the category list stays empty.
  if (!os || !logType) return;
  AddNames(lstCategory_, catalogue.CategoryNames(*os, *logType));
}

void frmAlarmInformation::PreselectFromTree() {
  CatalogueTree* tree = editor_.tvAlarms();
  QTreeWidgetItem* node = tree->SelectedNode();
  if (!node) return;
  QTreeWidgetItem *osNode = nullptr, *logNode = nullptr, *categoryNode = nullptr;
  // An alarm node gives its parent category and that category's parent log type; a category gives
  // itself and its parent; a log type gives only itself. The OS node is looked up for any kind.
  if (tree->IsAlarmNode(node)) {
    categoryNode = node->parent();
    logNode = categoryNode ? categoryNode->parent() : nullptr;
  } else if (tree->IsCategoryNode(node)) {
    categoryNode = node;
    logNode = node->parent();
  } else if (tree->IsLogTypeNode(node)) {
    logNode = node;
  }
  osNode = CatalogueTree::OSNodeOf(node);
  // Each level is matched only after the one above it, since selecting an OS or log type refills
  // the list below; the first name not found stops the preselection.
  if (!osNode || !SelectText(lstOS_, osNode->text(0))) return;
  if (!logNode || !SelectText(lstLogType_, logNode->text(0))) return;
  if (categoryNode) SelectText(lstCategory_, categoryNode->text(0));
}

bool frmAlarmInformation::IsNewCategory() const {
  std::vector<std::string> listed;
  for (int i = 0; i < lstCategory_->count(); ++i) listed.push_back(S(lstCategory_->itemText(i)));
  return vardel::IsNewCategory(listed, S(lstCategory_->currentText()));
}

void frmAlarmInformation::cmdOK_Click() {
  const QString name = txtName_->text();
  if (std::optional<std::string> refusal =
          CheckAlarmInformation(S(name), S(txtDescription_->text()), S(lstOS_->currentText()),
                                S(lstLogType_->currentText()), S(lstCategory_->currentText()))) {
    VardelMessage(this, QMessageBox::Warning, Q(*refusal));
    return;
  }
  // The free-name check runs only when the name differs from the one handed in, so an alarm can
  // keep its own name; an OS the catalogue does not know skips it.
  if (name != editor_.InfoName && ConfigConnection) {
    AlarmCatalogue catalogue(*ConfigConnection, RegistryAccess);
    std::optional<int> os = catalogue.OSIndex(S(lstOS_->currentText()));
    if (os && !catalogue.IsAlarmNameFreeForOS(S(name), *os)) {
      VardelMessage(this, QMessageBox::Warning, Q(NameTakenMessage(S(name), S(lstOS_->currentText()))));
      return;
    }
  }
  // Fields are written back only after every check passes; InfoCancelled is left alone, the editor
  // having cleared it before opening this dialog.
  editor_.InfoName = name;
  editor_.InfoComment = txtDescription_->text();
  editor_.InfoOS = lstOS_->currentText();
  editor_.InfoLogType = lstLogType_->currentText();
  editor_.InfoCategory = lstCategory_->currentText();
  editor_.InfoNewCategory = IsNewCategory();
  accept();
}

void frmAlarmInformation::reject() {
  // Cancel, Esc and the close box all arrive here, and the editor reads this flag after exec
  // returns.
  editor_.InfoCancelled = true;
  QDialog::reject();
}

}  // namespace vardel
