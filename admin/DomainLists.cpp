// The domain boxes and computer lists of the configuration program's windows.
#include "admin/DomainLists.h"

#include <QApplication>

#include "admin/AdminUi.h"
#include "admin/core/CustomDomains.h"
#include "admin/core/Domains.h"
#include "admin/frmComputerEnum.h"
#include "admin/frmCustomDomainManager.h"
#include "admin/frmDomainChooser.h"

namespace vardel {

namespace {

// Set by MakeSortedDomainList; any box that was never marked reads as false and keeps entries in
// the order they were added.
constexpr char kSortedProperty[] = "vardelSortedDomainList";

// Passed as a callback to the slow directory and enumeration calls, so windows keep repainting
// while those calls run.
void ProcessEvents() { QApplication::processEvents(); }

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Adds an entry where the box keeps it: at its alphabetical place in a sorted list,
// else at the end.
void AddEntry(QComboBox* box, const QString& text) {
  if (!box->property(kSortedProperty).toBool()) {
    box->addItem(text);
    return;
  }
  // Goes past every entry that sorts before the new text or equals it, ignoring case. Example:
  // with "ALPHA" and "delta", "Beta" goes in at 1. A text equal to an existing entry goes after
  // it.
  int at = 0;
  while (at < box->count() && box->itemText(at).compare(text, Qt::CaseInsensitive) <= 0) ++at;
  box->insertItem(at, text);
}

bool HoldsEntry(const QComboBox* box, const QString& text) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Changes entries without running the Click: the current entry stays selected when it
// is still there, else none is.
class KeepSelection {
 public:
  // Blocking signals stops removals and additions from emitting currentIndexChanged, among other
  // signals.
  explicit KeepSelection(QComboBox* box) : box_(box), text_(box->currentText()), had_(box->currentIndex() >= 0) {
    box_->blockSignals(true);
  }
  ~KeepSelection() {
    // The selection is restored while signals are still blocked, so restoring it emits nothing
    // either. The text must match exactly, case included; when it is gone, findText gives -1 and
    // nothing is selected.
    box_->setCurrentIndex(had_ ? box_->findText(text_, Qt::MatchFixedString | Qt::MatchCaseSensitive) : -1);
    box_->blockSignals(false);
  }
  KeepSelection(const KeepSelection&) = delete;
  KeepSelection& operator=(const KeepSelection&) = delete;

 private:
  QComboBox* box_;
  QString text_;
  bool had_;
};

}  // namespace

void MakeSortedDomainList(QComboBox* box) { box->setProperty(kSortedProperty, true); }

void SelectDomainEntry(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  // Qt emits activated only for user actions, so it is emitted here by hand; connected slots then
  // run even when index was already the current entry.
  emit box->activated(index);
}

void FillDomainList(QComboBox* box) {
  const QString defaultDomain = FromStd(DefaultDomainSetting());
  {
    // The blocker's scope ends before the selection is made, so SelectDomainEntry's activated
    // reaches its slots.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& entry : TrustingDomainEntries(ProcessEvents)) AddEntry(box, FromStd(entry));
  }
  // An empty box selects nothing and emits no activated.
  if (box->count() == 0) {
    box->setCurrentIndex(-1);
    return;
  }
  int index = 0;
  for (int i = 0; i < box->count(); ++i) {
    // The comparison counts case; when nothing matches, index stays 0 and the first entry is
    // selected.
    if (box->itemText(i) == defaultDomain) {
      index = i;
      break;
    }
  }
  SelectDomainEntry(box, index);
}

void FillTrustingDomains(QComboBox* lstDomain) { FillDomainList(lstDomain); }

void AddCustomDomains(QComboBox* box) {
  const KeepSelection keep(box);
  box->setEnabled(false);
  // The scan starts again after each removal because the indices shift. The loop ends after a pass
  // that removes nothing. "CUSTOM:" matches anywhere in the text, ignoring case.
  for (bool removed = true; removed;) {
    removed = false;
    for (int i = 0; i < box->count() && !removed; ++i) {
      if (box->itemText(i).contains(QStringLiteral("CUSTOM:"), Qt::CaseInsensitive)) {
        box->removeItem(i);
        removed = true;
      }
    }
  }
  box->setEnabled(true);
  for (const auto& entry : CustomDomainEntries()) {
    const QString text = FromStd(entry);
    if (!HoldsEntry(box, text)) AddEntry(box, text);
  }
}

void FillDatabaseDomains(QComboBox* box) {
  const KeepSelection keep(box);
  for (const auto& domain : DatabaseDomains()) {
    const QString text = FromStd(domain);
    if (!HoldsEntry(box, text)) AddEntry(box, text);
  }
}

void EnumerateComputers(QTreeWidget* list, const QString& domain, bool listAll, bool tick) {
  // A list its window has not shown yet stays as it is.
  const bool shown = !list->isHidden();
  list->clear();
  // While hidden, the list is not repainted row by row as the rows arrive.
  list->hide();
  ProcessEvents();
  const bool checkBoxes = tick || list->property("checkBoxes").toBool();
  for (const auto& row : EnumerateComputerRows(domain.toStdString(), listAll, ProcessEvents)) {
    auto* item = new QTreeWidgetItem(list, QStringList{FromStd(row.name)});
    item->setIcon(0, AdminImage(1));
    // A row is ticked only when tick is set and the row is tickable; with tick set and tickable
    // false, the row gets an empty check box.
    if (checkBoxes) item->setCheckState(0, tick && row.tickable ? Qt::Checked : Qt::Unchecked);
  }
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  if (shown) list->show();
  ProcessEvents();
}

void FillCustomDomainComputers(const QString& domain, QTreeWidget* list, QComboBox* box) {
  const auto computers = CustomDomainComputers(domain.toStdString());
  // A given list takes priority, and box is then ignored.
  if (list) {
    const bool checkBoxes = list->property("checkBoxes").toBool();
    for (const auto& computer : computers) {
      const QString text = FromStd(computer);
      if (ListContainsText(list, text)) continue;
      auto* item = new QTreeWidgetItem(list, QStringList{text});
      item->setIcon(0, AdminImage(1));
      if (checkBoxes) item->setCheckState(0, Qt::Unchecked);
    }
    if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
    return;
  }
  if (!box) return;
  for (const auto& computer : computers) {
    const QString text = FromStd(computer);
    if (!HoldsEntry(box, text)) AddEntry(box, text);
  }
  // setCurrentIndex emits no activated, so no Click runs.
  if (box->count() > 0) box->setCurrentIndex(0);
}

void ShowDefaultDomain(QWidget* parent) {
  frmDomainChooser dialog(parent);
  dialog.FirstRun = false;
  dialog.exec();
}

void ShowCustomDomains(QWidget* parent, QComboBox* lstDomain) {
  frmCustomDomainManager dialog(parent, lstDomain);
  dialog.exec();
}

void ShowComputerEnum(QWidget* parent) {
  frmComputerEnum dialog(parent);
  dialog.exec();
}

bool ShowFirstRunDomainChooser(QWidget* parent) {
  frmDomainChooser dialog(parent);
  dialog.FirstRun = true;
  // Any result other than kEndProgram gives true.
  return dialog.exec() != frmDomainChooser::kEndProgram;
}

}  // namespace vardel
