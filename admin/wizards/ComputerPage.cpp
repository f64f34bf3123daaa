// The computer page of the four wizards: computers not chosen on the left, chosen on
// the right, moved by buttons or by dragging; Next stores the chosen ones in order.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>

#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/core/modMain.h"
#include "admin/frmVDMain.h"
#include "admin/wizards/WizardPages.h"
#include "admin/wizards/core/WizardTemplate.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Builds one side of the picker as a flat one-column list: Ctrl and Shift extend the selection,
// and items can be dragged out toward the other list.
PickList* ComputerList(const char* name, const QString& column, const QString& tip) {
  auto* list = new PickList;
  list->setObjectName(name);
  list->setHeaderLabels({column});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setDragEnabled(true);
  list->setToolTip(tip);
  return list;
}

// The page name and the three texts that page shows, matched against the name given to the
// constructor.
struct ComputerTexts {
  std::string_view page;
  const char* instructions;
  const char* excludedTip;
  const char* includedTip;
};

const ComputerTexts kTexts[] = {
    {"frmBatchLogAdd2",
     "Choose the computers whose event logs you want to monitor, by dragging them from the left hand list to the right "
     "hand list.",
     "Choose one or more computers from this list to monitor logs on",
     "These computers' event logs will be monitored by Vardel"},
    {"frmBatchSettings2",
     "Choose the computers that you want to unify the log settings on, by moving them from the left hand list to the "
     "right hand list",
     "Choose one or more computers from this list to gather logs from",
     "The log settings of these computers will be unified"},
    {"frmBatchAudit1",
     "Choose the computers whose audit policies will be unified, by moving them from the left hand list to the right "
     "hand list.",
     "Choose one or more computers from this list to unify audit policies on",
     "These computers' audit policies will be unified "},
    {"frmBatchLogEdit2",
     "Choose the existing computers whose monitoring settings you want to change, by moving them from the left hand "
     "list to the right hand list.",
     "Choose one or more computers from this list to monitor logs on",
     "These computers' event logs will be monitored by Vardel"},
};

// Returns the column-0 text of each top-level item in displayed order; this order is what
// StoreComputers receives.
std::vector<std::string> Texts(const QTreeWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(0).toStdString());
  return texts;
}

}  // namespace

// editPage_ is true only for frmBatchLogEdit2, which fills from the registered computers in
// InitForm; every other name enumerates the network from the timer.
ComputerPage::ComputerPage(std::string_view name) : WizardPage(name), editPage_(name == "frmBatchLogEdit2") {
  // Starts from the first entry and keeps the last entry whose page matches, so a name missing
  // from kTexts shows the frmBatchLogAdd2 texts.
  const ComputerTexts* texts = &kTexts[0];
  for (const ComputerTexts& t : kTexts)
    if (t.page == name) texts = &t;
  SetInstructions(texts->instructions);
  lists_.left = ComputerList("lvwExcludedComputers", "Excluded Computers", texts->excludedTip);
  lists_.right = ComputerList("lvwIncludedComputers", "Included Computers", texts->includedTip);
  lists_.toRight = new QPushButton(">&>");
  lists_.toRight->setObjectName("cmdRight");
  lists_.toRight->setToolTip("Click here to add computers to the Included list");
  lists_.toLeft = new QPushButton("&<<");
  lists_.toLeft->setObjectName("cmdLeft");
  lists_.toLeft->setToolTip("Click here to remove computers from the Included list");
  // With autoDefault off, a focused arrow button never takes Enter; Enter keeps going to cmdNext_,
  // the page's default button.
  for (QPushButton* b : {lists_.toRight, lists_.toLeft}) b->setAutoDefault(false);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(lists_.toRight);
  middle->addWidget(lists_.toLeft);
  middle->addStretch();
  auto* row = new QHBoxLayout;
  // Both lists have stretch 1, so they split the spare width evenly and the button column keeps
  // its natural width.
  row->addWidget(lists_.left, 1);
  row->addLayout(middle);
  row->addWidget(lists_.right, 1);
  Body()->addLayout(row, 1);
  if (!editPage_) {
    lblWait_ = new QLabel(
        "Please wait ... retrieving computer names from the network.  You can control where Vardel obtains names "
        "from by choosing the 'Retrieve Computer Names From' menu item under the Options menu.  If you have a large "
        "domain with many computer accounts, you may want to choose the OU option.");
    lblWait_->setObjectName("lblWait");
    lblWait_->setWordWrap(true);
    lblWait_->hide();
    Body()->addWidget(lblWait_);
    // A single-shot 75 ms timer runs the slow fill after the constructor returns, inside exec's
    // event loop, so the page is already on screen when the fill starts.
    tmrLoad_.setSingleShot(true);
    tmrLoad_.setInterval(75);
    connect(&tmrLoad_, &QTimer::timeout, this, &ComputerPage::tmrLoad_Timer);
    tmrLoad_.start();
  }
  // Buttons and drops call the same Move, so a drop onto a list moves the current selection of the
  // other list; the dragged items are the selected ones.
  connect(lists_.toRight, &QPushButton::clicked, this, [this] { Move(lists_.left, lists_.right); });
  connect(lists_.toLeft, &QPushButton::clicked, this, [this] { Move(lists_.right, lists_.left); });
  lists_.right->AcceptDrops([this] { Move(lists_.left, lists_.right); });
  lists_.left->AcceptDrops([this] { Move(lists_.right, lists_.left); });
}

// Picks the shared list that this page reads and writes by page name; the add and edit pages both
// use WizardComputers.
WizardList& ComputerPage::Collection() const {
  if (info_.name == "frmBatchSettings2") return SettingsComputers;
  if (info_.name == "frmBatchAudit1") return AuditComputers;
  return WizardComputers;
}

// Only the edit page fills here; the other pages return at once and fill from tmrLoad_Timer.
bool ComputerPage::InitForm() {
  if (!editPage_) return true;
  for (const std::string& name : RegisteredComputers(*ConfigConnection, WizardDomain, WizardLogType)) {
    auto* item = new QTreeWidgetItem(lists_.left, QStringList{QString::fromStdString(name)});
    item->setIcon(0, AdminImage(1));
  }
  // Makes the first computer current, so keyboard navigation starts at the top.
  if (lists_.left->topLevelItemCount() > 0) lists_.left->setCurrentItem(lists_.left->topLevelItem(0));
  // A WizardComputers that holds a list (for example after Back) takes priority over the
  // template's computers.
  if (WizardComputers)
    RestoreComputerSelection();
  else
    LoadTemplateComputers();
  return true;
}

// Selects every left item whose text matches a template name, ignoring case, and makes one Move.
// The right list therefore follows the left list's order, not the template's: template {C, A} over
// left {A, B, C} gives right {A, C}. Names that match nothing are skipped.
void ComputerPage::LoadTemplateComputers() {
  const std::vector<std::string> names = TemplateComputers();
  if (names.empty()) return;
  lists_.left->clearSelection();
  for (const std::string& name : names)
    for (int i = 0; i < lists_.left->topLevelItemCount(); ++i)
      if (lists_.left->topLevelItem(i)->text(0).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
        lists_.left->topLevelItem(i)->setSelected(true);
  Move(lists_.left, lists_.right);
}

void ComputerPage::tmrLoad_Timer() {
  // Next and Back wait for the fill: the page's choice is made on the full list.
  cmdNext_->setEnabled(false);
  cmdBack_->setEnabled(false);
  {
    BusyPointer busy;
    // The audit page takes its domain from the main window's domain box when a main window exists;
    // the other pages use WizardDomain.
    const QString domain = info_.name == "frmBatchAudit1" && MainWindow() ? MainWindow()->lstDomain()->currentText()
                                                                          : QString::fromStdString(WizardDomain);
    const bool custom = info_.name == "frmBatchAudit1" ? domain.contains("CUSTOM: ", Qt::CaseInsensitive)
                                                       : WizardCustomDomain;
    // processEvents paints the wait label before the blocking enumeration, and the label is hidden
    // again once it returns.
    if (!custom) {
      lblWait_->show();
      QApplication::processEvents();
      EnumerateComputers(lists_.left, domain, info_.name == "frmBatchLogAdd2", false);
      lblWait_->hide();
    }
    // This call runs for custom and non-custom domains alike.
    FillCustomDomainComputers(domain, lists_.left, nullptr);
    lists_.left->show();
    // Runs after the fill, so the stored names can be found in the now complete left list.
    RestoreComputerSelection();
  }
  cmdNext_->setEnabled(true);
  // Back comes back only when the page has a previous page, as in the WizardPage constructor.
  cmdBack_->setEnabled(!info_.back.empty());
}

// Unlike the template match, this match is exact and case-sensitive. A stored list that tests
// false leaves both lists untouched.
void ComputerPage::RestoreComputerSelection() {
  const WizardList& stored = Collection();
  if (!stored) return;
  lists_.left->clearSelection();
  for (const std::string& name : *stored)
    for (int i = 0; i < lists_.left->topLevelItemCount(); ++i)
      if (lists_.left->topLevelItem(i)->text(0) == QString::fromStdString(name))
        lists_.left->topLevelItem(i)->setSelected(true);
  Move(lists_.left, lists_.right);
}

// Collects the selected items first and takes them afterwards, because taking an item during the
// scan would shift the indices. Left {A, B, C} with A and C selected and right {C}: A is appended
// to the right, the duplicate C is deleted, and the result is left {B}, right {C, A}. Deselecting
// keeps a moved item from moving again on the next press.
void ComputerPage::Move(PickList* from, PickList* to) {
  std::vector<QTreeWidgetItem*> moving;
  for (int i = 0; i < from->topLevelItemCount(); ++i)
    if (from->topLevelItem(i)->isSelected()) moving.push_back(from->topLevelItem(i));
  for (QTreeWidgetItem* item : moving) {
    from->takeTopLevelItem(from->indexOfTopLevelItem(item));
    item->setSelected(false);
    if (ListContainsText(to, item->text(0))) {
      delete item;
      continue;
    }
    to->addTopLevelItem(item);
  }
}

// Stores the right list in its displayed order. A refusal message keeps the user on this page.
bool ComputerPage::StoreChoices() { return !Refused(StoreComputers(Collection(), Texts(lists_.right))); }

}  // namespace vardel
