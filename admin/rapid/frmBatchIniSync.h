// The window that brings the agent configuration file up to date on every computer
// running the remote agent, one result row per computer.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace vardel {

class frmBatchIniSync : public QDialog {
  Q_OBJECT
 public:
  explicit frmBatchIniSync(QWidget* parent = nullptr);

  /// Prepares the window; its pass starts by itself 600 ms later. True.
  bool InitForm();
  /// Runs the pass once over every agent computer.
  void tmrPause_Timer();
  /// Tells what happened on the selected row's computer.
  void lvwResults_DblClick();
  void cmdCancel_Click();

 private:
  QLabel* lblTitle_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QGroupBox* fraResults_ = nullptr;
  QTreeWidget* lvwResults_ = nullptr;
  QProgressBar* prgStatus_ = nullptr;
  QGroupBox* fraGrouper_ = nullptr;
  QPushButton* cmdBack_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QPushButton* cmdExit_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
  QTimer tmrPause_;
};

}  // namespace vardel
