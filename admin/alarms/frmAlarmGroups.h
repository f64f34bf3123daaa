// The bundle editor: the list of bundles, and a bundle's name and members picked from
// the catalogue tree.
#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>

#include "admin/alarms/CatalogueTree.h"
#include "admin/alarms/core/AlarmBundles.h"

namespace vardel {

class frmAlarmGroups : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlarmGroups(QWidget* parent = nullptr);

 protected:
  // Overrides QObject's hook: Qt calls it for each event sent to an object that has this dialog
  // installed as its event filter, and a true result keeps the event from reaching that object.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillBundleTree();
  void ShowListState();
  void ShowPropertiesState();
  void AddMember(const QString& alarmName, const QString& osName);
  void ListMember(const BundleMember& member);
  void SetMemberListWide(bool wide);

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdAlarmAdd_Click();
  void cmdDown_Click();
  void cmdSave_Click();

  // Being optional lets index zero, a real bundle, be told apart from having no bundle at all.
  std::optional<long long> bundleIndex_;  ///< the bundle being edited; none while adding
  bool duplicateWarned_ = false;
  bool memberListWide_ = false;
  QGridLayout* paneLayout_ = nullptr;

  QGroupBox* fraModifyAlarmGroups_ = nullptr;
  QGroupBox* fraAlarmGroupProps_ = nullptr;
  QTreeWidget* tvAlarmGroups_ = nullptr;
  QPushButton *cmdAdd_ = nullptr, *cmdEdit_ = nullptr, *cmdDelete_ = nullptr;
  QLineEdit* txtGroupName_ = nullptr;
  // Members are picked from a CatalogueTree, the same tree type the alarm editor browses, while
  // the bundles themselves sit in the plain tree widget above.
  CatalogueTree* tvAlarms_ = nullptr;
  QPushButton* cmdAlarmAdd_ = nullptr;
  QTreeWidget* lvwAlarms_ = nullptr;
  QPushButton *cmdDown_ = nullptr, *cmdSave_ = nullptr, *cmdAbandon_ = nullptr, *cmdCancel_ = nullptr;
};

}  // namespace vardel
