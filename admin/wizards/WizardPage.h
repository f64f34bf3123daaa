// The frame every page of the batch wizards shares (heading, instructions, Help on the
// left and Cancel, Back, Next on the right), the loop that shows a wizard's pages one
// after another, and the 19 pages built from a few shared layouts.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admin/wizards/core/modWizard.h"

namespace vardel {

/// The size every wizard page opens at.
inline const QSize kWizardPageSize{880, 600};

/// One page of a wizard. Next stores the page's choices (StoreChoices) and, when they
/// are accepted, closes the page naming the next one; Back names the previous one;
/// Cancel and the close box end the wizard. The page changes nothing but the wizard state.
class WizardPage : public QDialog {
  Q_OBJECT
 public:
  explicit WizardPage(std::string_view name);
  /// Fills the page from the wizard state and the database before it is shown; false
  /// when filling failed (the page stays as far as it got).
  virtual bool InitForm() { return true; }
  /// The page to show after this one closed; empty when the wizard ends.
  const std::string& Destination() const { return destination_; }

 protected:
  /// Validates and stores the page's choices; false keeps the user on the page.
  virtual bool StoreChoices() { return true; }
  /// Shows a refusal (exclamation icon) and answers true when there is one.
  bool Refused(const std::optional<std::string>& message);
  QVBoxLayout* Body() const { return body_; }
  void SetInstructions(const QString& text);

  void cmdNext_Click();
  void cmdBack_Click();
  void cmdCancel_Click();
  void cmdHelp_Click();

  const WizardPageInfo& info_;
  QLabel* lblTitle_;
  QLabel* lblInstructions_;
  QPushButton* cmdHelp_;
  QPushButton* cmdCancel_;
  QPushButton* cmdBack_;
  QPushButton* cmdNext_;  ///< "cmdExit" on a results page
  std::string destination_;

 private:
  QVBoxLayout* body_;
};

/// A new instance of a page by its name (frmBatchLogAdd1 ... frmBatchAudit3); nullptr
/// for an unknown name.
std::unique_ptr<WizardPage> CreateWizardPage(std::string_view name);

/// Starts a wizard as the main window's commands do: empties the wizard state, prepares
/// the first page and, only when that worked, shows its pages modally one after another
/// until one ends the wizard. Each page is a new instance prepared under the hourglass.
void OpenWizard(std::string_view firstPage);

}  // namespace vardel
