// The shared page frame and the loop that walks a wizard's pages.
#include "admin/wizards/WizardPage.h"

#include <QFrame>
#include <QHBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/wizards/WizardPages.h"

namespace vardel {

namespace {

// autoDefault off on every button, so only cmdNext_, set as default, answers Enter.
QPushButton* Button(const char* name, const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// info_ refers to the table entry for this name; CreateWizardPage checks that the name exists
// before building a page.
WizardPage::WizardPage(std::string_view name) : info_(*FindWizardPage(name)) {
  setObjectName(QString::fromUtf8(info_.name.data(), static_cast<int>(info_.name.size())));
  setWindowTitle(QString::fromStdString(std::string(info_.caption)));
  setWindowIcon(AdminImage("computer"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  lblTitle_ = new QLabel(QString::fromStdString(std::string(info_.heading)));
  lblTitle_->setObjectName("lblTitle");
  QFont font = lblTitle_->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.25);
  lblTitle_->setFont(font);
  lblInstructions_ = new QLabel;
  lblInstructions_->setObjectName("lblInstructions");
  lblInstructions_->setWordWrap(true);
  layout->addWidget(lblTitle_);
  layout->addWidget(lblInstructions_);
  body_ = new QVBoxLayout;
  layout->addLayout(body_, 1);

  // A page with no next page is a results page, so its Next becomes Exit.
  const bool results = info_.next.empty();
  cmdHelp_ = Button("cmdHelp", "&Help");
  cmdCancel_ = Button("cmdCancel", "Cancel");
  cmdBack_ = Button("cmdBack", "< &Back");
  cmdNext_ = Button(results ? "cmdExit" : "cmdNext", results ? "Exit" : "Next >");
  cmdNext_->setDefault(true);
  // Back is disabled on the first page of a wizard, which has no previous page.
  cmdBack_->setEnabled(!info_.back.empty());
  auto* grouper = new QFrame;
  grouper->setObjectName("fraGrouper");
  auto* buttons = new QHBoxLayout(grouper);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(cmdCancel_);
  buttons->addWidget(cmdBack_);
  buttons->addWidget(cmdNext_);
  auto* row = new QHBoxLayout;
  row->addWidget(cmdHelp_);
  row->addStretch();
  row->addWidget(grouper);
  layout->addLayout(row);
  // Ties F1 on this page to the page's help context id.
  SetHelpContextId(this, info_.f1);

  connect(cmdNext_, &QPushButton::clicked, this, &WizardPage::cmdNext_Click);
  connect(cmdBack_, &QPushButton::clicked, this, &WizardPage::cmdBack_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &WizardPage::cmdCancel_Click);
  connect(cmdHelp_, &QPushButton::clicked, this, &WizardPage::cmdHelp_Click);
  // Every page of every wizard has one size, so that the wizard stands still from step
  // to step; it fits the widest page (the alarm lists) whole.
  resize(kWizardPageSize);
}

void WizardPage::SetInstructions(const QString& text) { lblInstructions_->setText(text); }

// Returns false with no message. Otherwise it shows the message as a warning and returns true, so
// callers negate it to mean "stored".
bool WizardPage::Refused(const std::optional<std::string>& message) {
  if (!message) return false;
  VardelMessage(this, QMessageBox::Warning, QString::fromStdString(*message));
  return true;
}

// Choices are stored before the destination is named. A failure leaves the page open and
// destination_ untouched.
void WizardPage::cmdNext_Click() {
  if (!StoreChoices()) return;
  destination_ = std::string(info_.next);
  accept();
}

// Back leaves without storing this page's choices.
void WizardPage::cmdBack_Click() {
  destination_ = std::string(info_.back);
  accept();
}

void WizardPage::cmdCancel_Click() {
  // An empty destination makes OpenWizard end the wizard.
  destination_.clear();
  reject();
}

void WizardPage::cmdHelp_Click() { ShowHelpTopic(info_.help); }

// Only one page lives at a time: each is destroyed before the next one is built. A failed InitForm
// aborts only on the first page; later results are ignored. An unknown next name ends the wizard.
void OpenWizard(std::string_view firstPage) {
  ResetWizardState();
  std::unique_ptr<WizardPage> page = CreateWizardPage(firstPage);
  if (!page || !page->InitForm()) return;
  for (;;) {
    page->exec();
    const std::string next = page->Destination();
    page.reset();
    if (next.empty()) return;
    {
      BusyPointer busy;
      page = CreateWizardPage(next);
      if (!page) return;
      page->InitForm();
    }
  }
}

}  // namespace vardel

namespace vardel {

// Unknown names give nullptr. Any known name not listed here, such as the last page of each
// wizard, becomes a ResultsPage.
std::unique_ptr<WizardPage> CreateWizardPage(std::string_view name) {
  if (!FindWizardPage(name)) return nullptr;
  auto is = [name](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (n == name) return true;
    return false;
  };
  if (is({"frmBatchLogAdd1", "frmBatchSettings1"})) return std::make_unique<DomainLogsPage>(name);
  if (is({"frmBatchLogAdd2", "frmBatchLogEdit2", "frmBatchSettings2", "frmBatchAudit1"}))
    return std::make_unique<ComputerPage>(name);
  if (is({"frmBatchLogAdd3", "frmBatchLogAdd4", "frmBatchLogEdit3", "frmBatchLogEdit4"}))
    return std::make_unique<AlarmPage>(name);
  if (is({"frmBatchLogAdd5", "frmBatchLogEdit5"})) return std::make_unique<NotificationPage>(name);
  if (name == "frmBatchLogEdit1") return std::make_unique<EditLogTypePage>();
  if (name == "frmBatchSettings3") return std::make_unique<LogSettingsPage>();
  if (name == "frmBatchAudit2") return std::make_unique<AuditOptionsPage>();
  return std::make_unique<ResultsPage>(name);
}

}  // namespace vardel
