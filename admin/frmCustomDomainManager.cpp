// The custom-domain dialog.
#include "admin/frmCustomDomainManager.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/DomainDialogRules.h"
#include "admin/DomainLists.h"

namespace vardel {

namespace {
// The item data role in column 0 that holds each row's "_"-prefixed key, which AddRow uses to spot
// duplicates.
constexpr int kKeyRole = Qt::UserRole;
// Both the computer and the domain fields are cut off at 90 characters.
constexpr int kMaxNameLength = 90;

// Only key presses that produce exactly one character are checked. Arrows and other keys with no
// text, or with longer text, pass through. Returning true makes the filter swallow the key, so the
// character is never typed.
bool RefuseKey(const QKeyEvent* event) {
  if (event->text().size() != 1 || !IsRefusedMappingCharacter(event->text().at(0).unicode())) return false;
  QApplication::beep();
  return true;
}

// Setting the buddy makes the label's mnemonic move focus to its field.
QLabel* Label(const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}
}  // namespace

// lstDomain_ is not owned by the dialog and may be null; every use checks it first.
frmCustomDomainManager::frmCustomDomainManager(QWidget* parent, QComboBox* lstDomain)
    : QDialog(parent), lstDomain_(lstDomain) {
  setObjectName("frmCustomDomainManager");
  SetHelpContextId(this, 240);
  setWindowTitle(QStringLiteral("Manage Custom Domains"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* fraAddComputer = new QGroupBox(QStringLiteral("Enter a computer name or IP address, and map it to a custom domain"));
  fraAddComputer->setObjectName("fraAddComputer");
  auto* add = new QGridLayout(fraAddComputer);
  txtComputer_ = new QLineEdit;
  txtComputer_->setObjectName("txtComputer");
  txtComputer_->setMaxLength(kMaxNameLength);
  txtDomain_ = new QLineEdit;
  txtDomain_->setObjectName("txtDomain");
  txtDomain_->setMaxLength(kMaxNameLength);
  auto* cmdAdd = new QPushButton(QStringLiteral("&Create Mapping"));
  cmdAdd->setObjectName("cmdAdd");
  add->addWidget(Label("lblComputer", QStringLiteral("Co&mputer / IP Address:"), txtComputer_), 0, 0);
  add->addWidget(txtComputer_, 0, 1);
  add->addWidget(Label("lblDomain", QStringLiteral("Custom &Domain Name:"), txtDomain_), 1, 0);
  add->addWidget(txtDomain_, 1, 1);
  add->addWidget(cmdAdd, 1, 2);
  layout->addWidget(fraAddComputer);

  auto* fraExistingComputers = new QGroupBox(QStringLiteral("C&omputer and domain mappings (click columns to sort)"));
  fraExistingComputers->setObjectName("fraExistingComputers");
  auto* existing = new QVBoxLayout(fraExistingComputers);
  lvwComputers_ = new QTreeWidget;
  lvwComputers_->setObjectName("lvwComputers");
  lvwComputers_->setRootIsDecorated(false);
  // Extended selection lets several mappings be removed at once.
  lvwComputers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvwComputers_->setHeaderLabels({QStringLiteral("Computer"), QStringLiteral("Custom Domain")});
  lvwComputers_->headerItem()->setIcon(0, AdminImage(1));
  lvwComputers_->headerItem()->setIcon(1, AdminImage(4));
  lvwComputers_->setColumnWidth(0, 200);
  existing->addWidget(lvwComputers_);
  auto* cmdRemove = new QPushButton(QStringLiteral("&Remove Computer(s)"));
  cmdRemove->setObjectName("cmdRemove");
  auto* removeRow = new QHBoxLayout;
  removeRow->addStretch();
  removeRow->addWidget(cmdRemove);
  existing->addLayout(removeRow);
  layout->addWidget(fraExistingComputers, 1);

  const auto [cmdOK, cmdCancel] = AddOkCancelRow(layout);
  resize(480, 400);

  // The filters see key presses before the line edits do, so refused characters can be dropped.
  txtComputer_->installEventFilter(this);
  txtDomain_->installEventFilter(this);
  connect(cmdAdd, &QPushButton::clicked, this, &frmCustomDomainManager::cmdAdd_Click);
  connect(cmdRemove, &QPushButton::clicked, this, &frmCustomDomainManager::cmdRemove_Click);
  connect(cmdOK, &QPushButton::clicked, this, &frmCustomDomainManager::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmCustomDomainManager::cmdCancel_Click);
  Form_Load();
}

bool frmCustomDomainManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (watched == txtComputer_) return txtComputer_KeyPress(key);
    if (watched == txtDomain_) return txtDomain_KeyPress(key);
  }
  return QDialog::eventFilter(watched, event);
}

bool frmCustomDomainManager::txtComputer_KeyPress(const QKeyEvent* event) { return RefuseKey(event); }

bool frmCustomDomainManager::txtDomain_KeyPress(const QKeyEvent* event) { return RefuseKey(event); }

// Keys are compared without regard to case, so "pc1" and "PC1" count as the same computer. A
// duplicate is skipped silently, and the first row added wins, including when the file holds
// repeats.
void frmCustomDomainManager::AddRow(const QString& computer, const QString& domain) {
  const QString key = QStringLiteral("_") + computer;
  for (int i = 0; i < lvwComputers_->topLevelItemCount(); ++i)
    if (lvwComputers_->topLevelItem(i)->data(0, kKeyRole).toString().compare(key, Qt::CaseInsensitive) == 0) return;
  auto* item = new QTreeWidgetItem(lvwComputers_, QStringList{computer, domain});
  item->setData(0, kKeyRole, key);
  item->setIcon(0, AdminImage(1));
}

void frmCustomDomainManager::Form_Load() {
  // The file is created first if needed, so reading it finds something to read.
  file_.EnsureExists();
  for (const auto& mapping : file_.ReadEntries())
    AddRow(QString::fromStdString(mapping.computer), QString::fromStdString(mapping.domain));
}

// The typed pair is checked by MappingProblem first (an empty result means no problem), then
// against the names already listed. It is then stored in upper case, so "pc7" is listed as "PC7".
void frmCustomDomainManager::cmdAdd_Click() {
  const QString computer = txtComputer_->text();
  const QString domain = txtDomain_->text();
  if (const std::string problem = MappingProblem(computer.toStdString(), domain.toStdString()); !problem.empty()) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(problem));
    return;
  }
  std::vector<std::string> mapped;
  // The computer column of every current row is gathered in display order for the check that
  // follows.
  for (int i = 0; i < lvwComputers_->topLevelItemCount(); ++i) mapped.push_back(lvwComputers_->topLevelItem(i)->text(0).toStdString());
  if (const auto row = MappedComputer(mapped, computer.toStdString())) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(AlreadyMappedMessage(*row)));
    return;
  }
  AddRow(computer.toUpper(), domain);
}

// Removal only changes the list; the file is untouched until OK saves every remaining row.
void frmCustomDomainManager::cmdRemove_Click() {
  const QList<QTreeWidgetItem*> selected = lvwComputers_->selectedItems();
  if (selected.isEmpty()) return;
  if (VardelMessage(this, QMessageBox::Question,
                    QStringLiteral("Are you sure you want to delete one or more computer/domain mappings from the "
                                   "custom view?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal step is
  // needed.
  qDeleteAll(selected);
}

void frmCustomDomainManager::cmdOK_Click() {
  // The current domain text is noted before the box is rebuilt, so that the same entry can be
  // selected again afterwards.
  const QString noted = lstDomain_ && lstDomain_->count() > 0 ? lstDomain_->currentText() : QString();
  std::vector<CustomDomainMapping> mappings;
  for (int i = 0; i < lvwComputers_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lvwComputers_->topLevelItem(i);
    mappings.push_back({row->text(0).toStdString(), row->text(1).toStdString(), true});
  }
  // If saving fails, the dialog stays open with its rows intact, so OK can be tried again.
  if (!file_.Save(mappings)) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(file_.LastError()));
    return;
  }
  if (lstDomain_) {
    AddCustomDomains(lstDomain_);
    FillDatabaseDomains(lstDomain_);
    if (lstDomain_->count() > 0) {
      // The text must match exactly, case included. If it is no longer in the box, findText gives
      // -1 and the first entry is selected instead.
      const int match = noted.isEmpty() ? 0 : lstDomain_->findText(noted, Qt::MatchFixedString | Qt::MatchCaseSensitive);
      SelectDomainEntry(lstDomain_, match < 0 ? 0 : match);
    }
  }
  accept();
}

void frmCustomDomainManager::cmdCancel_Click() { reject(); }

}  // namespace vardel
