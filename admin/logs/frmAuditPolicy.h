// The dialog that shows and sets the event audit policy of a watched log's computer, or
// of its domain's controllers when it is one of them.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "admin/logs/core/AuditPolicy.h"

namespace vardel {

class frmAuditPolicy : public QDialog {
  Q_OBJECT
 public:
  /// For computer of domain (the main window's selected row and domain text).
  frmAuditPolicy(const QString& domain, const QString& computer, QWidget* parent = nullptr);

  /// Finds the target, shows it and reads its policy; false, after saying so, when the
  /// policy cannot be read.
  bool InitForm();
  /// Writes the boxes' policy; stays open and says what happened when it did not take.
  void cmdOK_Click();

  const AuditTarget& Target() const { return target_; }

 private:
  AuditPolicy Boxes() const;

  QString domain_, computer_;
  AuditTarget target_;
  bool previousOn_ = false;
  AuditPolicyWords previous_{};
  QGroupBox* fraAuditingEnabled_ = nullptr;
  std::array<QRadioButton*, 2> optAuditingEnabled_{};
  std::array<QGroupBox*, kAuditCategories> fraAuditOptions_{};
  std::array<QCheckBox*, kAuditCategories> chkSuccess_{};
  std::array<QCheckBox*, kAuditCategories> chkFailure_{};
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

/// Runs the main window's "Audit Policy" command.
void ShowAuditPolicy(QWidget* parent, const QString& domain, const QString& computer);

}  // namespace vardel
