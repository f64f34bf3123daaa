// The about box: name, version, user, computer and a notice with the current year.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace vardel {

class frmStartup : public QDialog {
  Q_OBJECT
 public:
  explicit frmStartup(QWidget* parent = nullptr);
  static QString LocalUserName();
  static QString ThisComputerName();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void cmdClose_Click();
};

}  // namespace vardel
