// The message viewer: the full stored text of one message, stepping through its pane,
// deleting it, copying it and turning it into a suppression filter.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

namespace vardel {

class frmServer;

class frmMessage : public QDialog {
  Q_OBJECT
 public:
  explicit frmMessage(frmServer& server);

  QPlainTextEdit* txtMessage() const { return txtMessage_; }
  void InitForm();

  void cmdUp_Click();
  void cmdDown_Click();
  void cmdDelete_Click();
  void cmdClipboard_Click();
  void cmdSuppress_Click();
  void cmdExit_Click();

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StepList(int limit, int step);
  void StepTree(int step);
  void UpdateStepButtons();
  int SelectedPosition() const;
  void ShowRow(int position);

  frmServer& server_;
  QTreeView* CurrentList = nullptr;
  QPersistentModelIndex NeighbourNode;
  QPlainTextEdit* txtMessage_ = nullptr;
  QPushButton* cmdSuppress_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QPushButton* cmdClipboard_ = nullptr;
  QPushButton* cmdDown_ = nullptr;
  QPushButton* cmdUp_ = nullptr;
  QPushButton* cmdExit_ = nullptr;
};

}  // namespace vardel
