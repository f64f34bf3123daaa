// The help viewer over the help pages.
#include "admin/frmHelpViewer.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/core/HelpFiles.h"

namespace vardel {

// Builds a button row over a text browser. Back and Forward follow the browser's own history. The
// dialog deletes itself when it closes, so any pointer to it must not be used after that.
frmHelpViewer::frmHelpViewer(QWidget* parent) : QDialog(parent) {
  setObjectName("frmHelpViewer");
  setWindowTitle(QStringLiteral("Vardel Help"));
  // A window of its own beside the one it helps with, not above it.
  setModal(false);
  setWindowFlag(Qt::WindowMinMaxButtonsHint);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  // Each button is taken out of auto-default so that Enter in the page never presses one; the
  // buttons are laid out in the order they are made.
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption));
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* cmdContents = button("cmdContents", "&Contents");
  cmdBack_ = button("cmdBack", "&Back");
  cmdForward_ = button("cmdForward", "&Forward");
  buttons->addStretch();
  QPushButton* cmdClose = button("cmdClose", "Close");
  layout->addLayout(buttons);
  txtPage_ = new QTextBrowser;
  txtPage_->setObjectName("txtPage");
  // Links between the pages stay here; addresses on the web open in the browser.
  txtPage_->setOpenLinks(false);
  layout->addWidget(txtPage_, 1);
  cmdBack_->setEnabled(false);
  cmdForward_->setEnabled(false);
  connect(cmdContents, &QPushButton::clicked, this, &frmHelpViewer::cmdContents_Click);
  connect(cmdBack_, &QPushButton::clicked, txtPage_, &QTextBrowser::backward);
  connect(cmdForward_, &QPushButton::clicked, txtPage_, &QTextBrowser::forward);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
  connect(txtPage_, &QTextBrowser::backwardAvailable, cmdBack_, &QPushButton::setEnabled);
  connect(txtPage_, &QTextBrowser::forwardAvailable, cmdForward_, &QPushButton::setEnabled);
  // With automatic opening off, every clicked link comes to this handler instead.
  connect(txtPage_, &QTextBrowser::anchorClicked, this, &frmHelpViewer::txtPage_AnchorClicked);
  // The caption follows the page: its document title, or the program's help caption when the page
  // has none.
  connect(txtPage_, &QTextBrowser::sourceChanged, this,
          [this] { setWindowTitle(txtPage_->documentTitle().isEmpty() ? QStringLiteral("Vardel Help") : txtPage_->documentTitle()); });
  resize(640, 520);
}

void frmHelpViewer::ShowPage(const std::filesystem::path& page) {
  txtPage_->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  show();
  raise();
  activateWindow();
}

void frmHelpViewer::txtPage_AnchorClicked(const QUrl& link) {
  // A relative link is resolved against the page shown now, so it lands beside that page; only a
  // local file stays in the viewer, and anything else goes to OpenUrl.
  const QUrl target = txtPage_->source().resolved(link);
  if (target.isLocalFile()) {
    txtPage_->setSource(target);
    return;
  }
  OpenUrl(this, target.toString().toStdString());
}

void frmHelpViewer::cmdContents_Click() { ShowHelpContents(); }

}  // namespace vardel
