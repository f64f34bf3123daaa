// The audit policy dialog over the network-administration control.
#include "admin/logs/frmAuditPolicy.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "platform/core/Site.h"

namespace vardel {

namespace {

// Captions are in category order, the index shared with the check box arrays; & marks each box's
// keyboard shortcut.
const char* const kCategoryCaptions[kAuditCategories] = {
    "&System Events",     "&Logon Events",       "&Object Access",
    "Pri&vilege Use",     "Process &Tracking",   "&Policy Change",
    "A&ccount Management", "&Directory Service Access", "Account Lo&gons"};

}  // namespace

// Builds the widgets only. InitForm completes the title and frame caption and fills the boxes, so
// it must run before the dialog is shown.
frmAuditPolicy::frmAuditPolicy(const QString& domain, const QString& computer, QWidget* parent)
    : QDialog(parent), domain_(domain), computer_(computer) {
  setObjectName("frmAuditPolicy");
  setWindowTitle("Event Audit Policy on \\\\");
  setModal(true);
  fraAuditingEnabled_ = new QGroupBox;
  fraAuditingEnabled_->setObjectName("fraAuditingEnabled");
  auto* enabled = new QHBoxLayout(fraAuditingEnabled_);
  const char* options[] = {"&Enabled", "&Disabled"};
  for (int i = 0; i < 2; ++i) {
    optAuditingEnabled_[static_cast<std::size_t>(i)] = new QRadioButton(options[i]);
    optAuditingEnabled_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optAuditingEnabled_%1").arg(i));
    enabled->addWidget(optAuditingEnabled_[static_cast<std::size_t>(i)]);
  }
  enabled->addStretch();
  auto* lblAudit = new QLabel("What events would you like to audit?");
  lblAudit->setObjectName("lblAudit");
  auto* grid = new QGridLayout;
  for (int i = 0; i < kAuditCategories; ++i) {
    const auto k = static_cast<std::size_t>(i);
    fraAuditOptions_[k] = new QGroupBox(kCategoryCaptions[i]);
    fraAuditOptions_[k]->setObjectName(QStringLiteral("fraAuditOptions_%1").arg(i));
    chkSuccess_[k] = new QCheckBox("Success");
    chkSuccess_[k]->setObjectName(QStringLiteral("chkSuccess_%1").arg(i));
    chkFailure_[k] = new QCheckBox("Failure");
    chkFailure_[k]->setObjectName(QStringLiteral("chkFailure_%1").arg(i));
    auto* boxes = new QHBoxLayout(fraAuditOptions_[k]);
    boxes->addWidget(chkSuccess_[k]);
    boxes->addWidget(chkFailure_[k]);
    // Places three categories to a row: category i goes to row i / 3 and column i % 3, so category
    // 4 sits in the middle of the second row.
    grid->addWidget(fraAuditOptions_[k], i / 3, i % 3);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fraAuditingEnabled_);
  layout->addWidget(lblAudit);
  layout->addLayout(grid);
  const OkCancelButtons buttons = AddOkCancelRow(layout);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;
  connect(cmdOK_, &QPushButton::clicked, this, &frmAuditPolicy::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns false after a warning when the name cannot be a computer's or the policy cannot be read;
// ShowAuditPolicy then never opens the dialog.
bool frmAuditPolicy::InitForm() {
  // A name no computer can have would lead the look-up out of the site's computers.
  const std::string computer = computer_.toStdString();
  if (!platform::IsNamedComputer(computer)) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(platform::InvalidComputerNameText(computer)));
    return false;
  }
  // For a controller the titles name the domain. Otherwise they name the computer as the look-up
  // spells it.
  target_ = FindAuditTarget(NetApiControl, domain_.toStdString(), computer);
  const QString name = QString::fromStdString(target_.name);
  if (target_.isDomainController) {
    setWindowTitle("Event Audit Policy on " + domain_);
    fraAuditingEnabled_->setTitle("Auditing (Security Event Logging) on " + domain_ + " is:");
  } else {
    setWindowTitle("Event Audit Policy on \\\\" + name);
    fraAuditingEnabled_->setTitle("Auditing (Security Event Logging) on \\\\" + name + " is:");
  }
  // Categories from kNt4AuditCategories on are hidden and disabled when the target is not Windows
  // 2000. Their boxes still take the read values below, and Boxes passes them back.
  for (int i = kNt4AuditCategories; i < kAuditCategories; ++i) {
    fraAuditOptions_[static_cast<std::size_t>(i)]->setEnabled(target_.isWin2000);
    fraAuditOptions_[static_cast<std::size_t>(i)]->setVisible(target_.isWin2000);
  }
  // The state and words read here are kept unchanged and passed to WriteAuditPolicy as the before
  // values.
  if (!ReadAuditPolicy(NetApiControl, target_.name, &previousOn_, &previous_)) {
    VardelMessage(this, QMessageBox::Warning,
                  "Vardel was unable to obtain audit policy information from " + computer_ +
                      ".  You may be receiving this error if the computer is no longer on the network, or if you do "
                      "not have access rights on the machine.");
    return false;
  }
  const AuditPolicy policy = UnpackAuditPolicy(previousOn_, previous_);
  // Radio 0 is Enabled and radio 1 is Disabled, in the order they were built.
  optAuditingEnabled_[policy.auditingOn ? 0 : 1]->setChecked(true);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kAuditCategories); ++i) {
    chkSuccess_[i]->setChecked(policy.success[i]);
    chkFailure_[i]->setChecked(policy.failure[i]);
  }
  return true;
}

// Collects every category's boxes, hidden ones included, into the policy to write.
AuditPolicy frmAuditPolicy::Boxes() const {
  AuditPolicy policy;
  policy.auditingOn = optAuditingEnabled_[0]->isChecked();
  for (std::size_t i = 0; i < static_cast<std::size_t>(kAuditCategories); ++i) {
    policy.success[i] = chkSuccess_[i]->isChecked();
    policy.failure[i] = chkFailure_[i]->isChecked();
  }
  return policy;
}

void frmAuditPolicy::cmdOK_Click() {
  // On any outcome but Written the dialog stays open with a warning, so the user can try again or
  // cancel.
  const AuditWrite outcome = WriteAuditPolicy(NetApiControl, target_, Boxes(), previousOn_, previous_);
  if (outcome == AuditWrite::Written) {
    accept();
    return;
  }
  VardelMessage(this, QMessageBox::Warning, QString::fromStdString(AuditWriteText(outcome, target_.name)));
}

void ShowAuditPolicy(QWidget* parent, const QString& domain, const QString& computer) {
  // The dialog lives on the stack for this call, and exec runs only after InitForm succeeds.
  frmAuditPolicy dialog(domain, computer, parent);
  if (dialog.InitForm()) dialog.exec();
}

}  // namespace vardel
