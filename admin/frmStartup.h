// The start-up window, which shows the progress of the program's start, and the about
// box it becomes from the Help menu.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <array>

namespace vardel {

class frmStartup : public QDialog {
  Q_OBJECT
 public:
  explicit frmStartup(QWidget* parent = nullptr);

  /// False: the start-up window; true: the about box. Set before Form_Load.
  bool AboutMode = false;
  /// Sets the window up for its role and fills the labels.
  void Form_Load();
  /// One step of the start: the bar moves on by one and the step's text shows.
  void AdvanceProgress(const QString& text);

  QProgressBar* prgInspector() const { return prgInspector_; }
  QLabel* lblProgress() const { return lblProgress_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void cmdClose_Click();

  QLabel* lblVersion_ = nullptr;
  std::array<QLabel*, 2> lblStartupInfo_{};
  QLabel* lblNotice_ = nullptr;
  QProgressBar* prgInspector_ = nullptr;
  QLabel* lblProgress_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
};

}  // namespace vardel
