// The stand-alone dialog that creates event archive tables in an Access file, on SQL
// Server or on Oracle, as CreateTableDbType chooses.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>

namespace vardel {

class frmCreateTable : public QDialog {
  Q_OBJECT
 public:
  explicit frmCreateTable(QWidget* parent = nullptr);

 private:
  void SetUpForTarget();
  void FillTableList();
  bool CreateArchiveTable(const QString& name);
  void cmdDataODBCBrowse_Click();
  void cmdAdd_Click();

  /// The chosen target; the box shows it with any password masked.
  std::string target_;
  QLineEdit* txtDataODBC_ = nullptr;
  QGroupBox* fraTables_ = nullptr;
  QListWidget* lstTableName_ = nullptr;
  QLineEdit* txtNewTable_ = nullptr;
  QPushButton* cmdAdd_ = nullptr;
  QLabel* lblSchema_ = nullptr;
  QLineEdit* txtSchema_ = nullptr;
  QLabel* lblTablespace_ = nullptr;
  QLineEdit* txtTableSpace_ = nullptr;
  QFileDialog* cdAccess_ = nullptr;
};

}  // namespace vardel
