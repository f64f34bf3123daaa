// The export dialog: alarms and bundles chosen from the catalogue are written into an
// alarm export file.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <string>

#include "admin/alarms/CatalogueTree.h"

namespace vardel {

class frmAlarmExport : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlarmExport(QWidget* parent = nullptr);

 private:
  void SetFileChosen(bool chosen);
  bool WriteExportFile();

  void cmdBrowse_Click();
  void cmdAdd_Click();
  void cmdOK_Click();

  bool sourceIsTree_ = false;
  std::string path_;  ///< the chosen file; written only by OK

  QLineEdit* txtFile_ = nullptr;
  QPushButton* cmdBrowse_ = nullptr;
  QGroupBox* fraAlarms_ = nullptr;
  CatalogueTree* tvAlarms_ = nullptr;
  QTreeWidget* lvwAlarmGroups_ = nullptr;
  CatalogueTree* tvSelectedAlarms_ = nullptr;
  QPushButton *cmdAdd_ = nullptr, *cmdDown_ = nullptr, *cmdOK_ = nullptr, *cmdCancel_ = nullptr;
};

}  // namespace vardel
