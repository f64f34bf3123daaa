// The suppression filter dialog: a manager of the saved filters and an editor of one,
// also opened from the message viewer to add a filter for the message on display.
#pragma once

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <array>

#include "console/core/ConsoleMessage.h"
#include "console/core/SuppressionFilters.h"

namespace vardel {

class frmServer;

// Dialog that serves both as the manager of the saved suppression filters and as the editor of one
// filter; the message viewer builds it on the stack, calls InitForm, then InitFormAsQuickAdd with
// the parsed message, then runs it modally.
class frmDropFilters : public QDialog {
  Q_OBJECT
 public:
  // Values start at 1, and DialogMode returns mode_ as a plain int, so callers compare that int
  // against these enumerators.
  enum Mode { Opening = 1, Manager = 2, Adding = 3, Editing = 4 };
  explicit frmDropFilters(frmServer& server);

  void InitForm();
  void InitFormAsManager();
  // The message viewer calls this after InitForm, passing the message parsed from the text on
  // display.
  void InitFormAsQuickAdd(const CurrentMessage& message);
  int DialogMode() const { return mode_; }
  std::int32_t SlotCount() const { return slotCount_; }

  void cmdAdd_Click();
  void cmdEdit_Click();
  void cmdDelete_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  void optFilterByDate_Click();
  void lstFilters_ColumnClick(int column);

  void done(int result) override;

 private:
  void FillList();
  void ShowManagerView();
  void ShowEditorView(Mode mode);
  void ClearEditor();
  void UpdateButtons();
  SuppressionFilter ReadEditor() const;

  // Held as a reference, so the server window must stay alive for as long as the dialog does.
  frmServer& server_;
  // Starts as Opening until one of the InitForm calls sets it.
  int mode_ = Opening;
  std::int32_t slotCount_ = 0;
  QString EditedFilterName;
  Qt::SortOrder listOrder_ = Qt::AscendingOrder;

  QGroupBox* fraFilters_ = nullptr;
  QTreeWidget* lstFilters_ = nullptr;
  QPushButton* cmdAdd_ = nullptr;
  QPushButton* cmdEdit_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QLabel* lblFilterName_ = nullptr;
  QLineEdit* txtFilterName_ = nullptr;
  QLabel* lblInstructions_ = nullptr;
  QGroupBox* fraProperties_ = nullptr;
  QRadioButton* optYes_ = nullptr;
  QRadioButton* optNo_ = nullptr;
  QDateTimeEdit* dtpBeginDate_ = nullptr;
  QDateTimeEdit* dtpEndDate_ = nullptr;
  // Value-initialised to five null pointers until the constructor creates the boxes.
  std::array<QCheckBox*, 5> chkType_{};
  QLineEdit* txtSource_ = nullptr;
  QLineEdit* txtCategory_ = nullptr;
  QLineEdit* txtUser_ = nullptr;
  QLineEdit* txtComputer_ = nullptr;
  QLineEdit* txtEventID_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace vardel
