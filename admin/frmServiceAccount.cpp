// The service-account dialog, thin over the account flow of admin/core.
#include "admin/frmServiceAccount.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/modMain.h"

namespace vardel {

// Builds the widgets first, then loads the settings and fills the account list, so the list is
// filled before the dialog is on screen; an empty list therefore defers its message through
// noAccountsPending_.
frmServiceAccount::frmServiceAccount(QWidget* parent)
    : QDialog(parent), flow_(RegistryAccess, NetAdministrationControl(NetApiControl)) {
  setObjectName("frmServiceAccount");
  setWindowTitle(QStringLiteral("Set Service Account"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* imgServiceAdmin = new QLabel;
  imgServiceAdmin->setObjectName("imgServiceAdmin");
  imgServiceAdmin->setPixmap(AdminImage(QStringLiteral("service")).pixmap(32, 32));
  imgServiceAdmin->setAlignment(Qt::AlignTop);
  top->addWidget(imgServiceAdmin);
  lblInfo_ = new QLabel;
  lblInfo_->setObjectName("lblInfo");
  lblInfo_->setWordWrap(true);
  lblInfo_->setTextFormat(Qt::PlainText);
  top->addWidget(lblInfo_, 1);
  layout->addLayout(top);

  // Button 0 takes the domain option's text and button 1 the local option's, as set from the
  // loaded form below; each click handler captures its own index by value.
  for (int i = 0; i < 2; ++i) {
    optAccountSource_[i] = new QRadioButton;
    optAccountSource_[i]->setObjectName(QStringLiteral("optAccountSource_%1").arg(i));
    layout->addWidget(optAccountSource_[i]);
    connect(optAccountSource_[i], &QRadioButton::clicked, this, [this, i] { optAccountSource_Click(i); });
  }

  auto* grid = new QGridLayout;
  // Puts a caption in column 0 and its field in column 1 of the given row, and makes the field the
  // caption's buddy so the caption's & shortcut focuses the field.
  auto label = [&](const char* name, const char* text, QWidget* buddy, int row) {
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    grid->addWidget(l, row, 0);
    grid->addWidget(buddy, row, 1);
  };
  lstAccountName_ = new QComboBox;
  lstAccountName_->setObjectName("lstAccountName");
  lstAccountName_->setEditable(true);
  // Editable so that a name missing from the list can be typed; NoInsert keeps typed names out of
  // the items, which FillAccountList rebuilds on every source change.
  lstAccountName_->setInsertPolicy(QComboBox::NoInsert);
  txtPassword_ = new QLineEdit;
  txtPassword_->setObjectName("txtPassword");
  txtPassword_->setEchoMode(QLineEdit::Password);
  txtPassword2_ = new QLineEdit;
  txtPassword2_->setObjectName("txtPassword2");
  txtPassword2_->setEchoMode(QLineEdit::Password);
  label("lblAccountName", "&Account Name:", lstAccountName_, 0);
  label("lblPassword", "&Password:", txtPassword_, 1);
  label("lblPassword2", "&Confirm Password:", txtPassword2_, 2);
  layout->addLayout(grid);

  lblWait_ = new QLabel(QStringLiteral("Please wait...  Retrieving user accounts...."));
  lblWait_->setObjectName("lblWait");
  lblWait_->hide();
  layout->addWidget(lblWait_);
  auto* lblHelp = new QLabel(QStringLiteral(
      "Press F1 for more help on service configuration issues, including how to manually configure this service."));
  lblHelp->setObjectName("lblHelp");
  lblHelp->setWordWrap(true);
  layout->addWidget(lblHelp);

  const OkCancelButtons buttons = AddOkCancelRow(layout);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;
  connect(cmdOK_, &QPushButton::clicked, this, &frmServiceAccount::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmServiceAccount::cmdCancel_Click);
  SetHelpContextId(this, kServiceAccountHelpContext);
  resize(520, 380);

  const ServiceAccountForm form = flow_.Load();
  lblInfo_->setText(QString::fromStdString(form.info));
  optAccountSource_[0]->setText(QString::fromStdString(form.domainOption));
  optAccountSource_[1]->setText(QString::fromStdString(form.localOption));
  // selectedOption indexes the two-element array, so it must be 0 or 1. The handler is called by
  // hand because setChecked emits no clicked signal, and the handler is what fills the list for
  // that source.
  optAccountSource_[form.selectedOption]->setChecked(true);
  optAccountSource_Click(form.selectedOption);
  // Set after the fill, whose first item would otherwise stand in the box; an empty saved name
  // keeps that first item.
  if (!form.accountText.empty()) lstAccountName_->setEditText(QString::fromStdString(form.accountText));
  // Disabling the local option leaves the checked state as loaded; it only stops the user from
  // clicking it.
  optAccountSource_[1]->setEnabled(form.localOptionEnabled);
}

void frmServiceAccount::optAccountSource_Click(int index) {
  // Checking the button here gives the constructor's call and a user's click the same state before
  // the list is read.
  optAccountSource_[index]->setChecked(true);
  FillAccountList();
  // Only a non-empty list gets its first entry selected.
  if (lstAccountName_->count() > 0) lstAccountName_->setCurrentIndex(0);
}

void frmServiceAccount::FillAccountList() {
  lstAccountName_->clear();
  // The box is hidden and the wait label shown during the read; processEvents lets the label
  // paint, since the read holds up the event loop until it returns.
  lstAccountName_->hide();
  AccountList list;
  {
    // The busy pointer's scope ends before any no-accounts message, so the normal pointer is back
    // when that message shows.
    BusyPointer busy;
    lblWait_->show();
    QApplication::processEvents();
    // Button 1 checked asks for the local accounts; otherwise those of the domain source are read.
    list = flow_.FillAccountList(optAccountSource_[1]->isChecked());
    for (const std::string& account : list.accounts) lstAccountName_->addItem(QString::fromStdString(account));
    lstAccountName_->show();
    lblWait_->hide();
  }
  if (!list.noneFound) return;
  // A message raised before the dialog is shown would stand alone on the screen, so it waits for
  // showEvent instead.
  if (isVisible())
    ShowNoAccounts();
  else
    noAccountsPending_ = true;
}

void frmServiceAccount::ShowNoAccounts() {
  // Cleared first, so the queued check in showEvent does not show the same message a second time.
  noAccountsPending_ = false;
  VardelMessage(this, QMessageBox::Warning, QString::fromLatin1(kNoAccountsText));
}

void frmServiceAccount::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The zero-delay timer runs once the show has completed, so the message opens over a visible
  // dialog; the flag is tested again in case the message has been shown in between.
  if (noAccountsPending_) QTimer::singleShot(0, this, [this] {
      if (noAccountsPending_) ShowNoAccounts();
    });
}

void frmServiceAccount::cmdOK_Click() {
  AccountOutcome outcome;
  {
    BusyPointer busy;
    // Apply checks and applies the account name and both password entries, asking its yes/no
    // questions and showing its notices through the two callbacks, which open message boxes over
    // this dialog.
    outcome = flow_.Apply(
        lstAccountName_->currentText().toStdString(), txtPassword_->text().toStdString(),
        txtPassword2_->text().toStdString(),
        [this](const std::string& question) {
          // Only Yes counts as consent; No gives false.
          return VardelMessage(this, QMessageBox::Warning, QString::fromStdString(question),
                               QMessageBox::Yes | QMessageBox::No,
                               QString::fromLatin1(kDomainLevelTitle)) == QMessageBox::Yes;
        },
        [this](const AccountNotice& notice) {
          VardelMessage(this,
                        notice.icon == AccountNotice::Icon::Information ? QMessageBox::Information
                                                                        : QMessageBox::Warning,
                        QString::fromStdString(notice.text));
        });
  }
  // Any other outcome leaves the dialog open with the entries as typed, so the user can correct
  // them.
  if (outcome == AccountOutcome::Close) {
    // The password lives in the boxes only while the dialog is open.
    txtPassword_->clear();
    txtPassword2_->clear();
    accept();
  }
}

void frmServiceAccount::cmdCancel_Click() {
  const bool firstRun = flow_.FirstRun();
  // On the first run a warning must be confirmed with OK; choosing Cancel there keeps the dialog
  // open and nothing is cleared.
  if (firstRun && VardelMessage(this, QMessageBox::Warning, QString::fromLatin1(kFirstRunCancelText),
                                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  txtPassword_->clear();
  txtPassword2_->clear();
  // QDialog::reject is named outright because this class's reject calls cmdCancel_Click, which
  // would otherwise call itself again.
  QDialog::reject();
  // Shown once the dialog is gone, so that the page stays open beside the program.
  if (firstRun) ShowHelpTopic(kServiceAccountHelpContext);
}

// Routes Esc and the close box through the first-run check and the password clearing of
// cmdCancel_Click.
void frmServiceAccount::reject() { cmdCancel_Click(); }

}  // namespace vardel
