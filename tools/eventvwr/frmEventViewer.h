// The event viewer's one window: a computer's logs on the left, the records of the
// chosen log on the right.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTableWidget>

#include <string>
#include <vector>

#include "tools/eventvwr/EventLogSource.h"

namespace vardel {

class frmEventViewer : public QMainWindow {
  Q_OBJECT
 public:
  explicit frmEventViewer(std::string computer, QWidget* parent = nullptr);

  void lstLogs_CurrentRowChanged(int row);

 private:
  std::string computer_;
  std::vector<ViewerLog> logs_;
  QListWidget* lstLogs_ = nullptr;
  QTableWidget* tblRecords_ = nullptr;
  QLabel* lblStatus_ = nullptr;
};

}  // namespace vardel
