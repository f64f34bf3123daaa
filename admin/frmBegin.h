// The welcome window of a first run: what to prepare before monitoring can start.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vardel {

class frmBegin : public QDialog {
  Q_OBJECT
 public:
  explicit frmBegin(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cmdStart_Click();
  void imgInstallHelp_Click();
  void imgVD_MouseUp(Qt::KeyboardModifiers modifiers);

  QLabel* imgInstallHelp_ = nullptr;
  QLabel* imgVD_ = nullptr;
};

}  // namespace vardel
