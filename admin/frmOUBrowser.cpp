// The organisational-unit browser.
#include "admin/frmOUBrowser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/core/AdsiQueries.h"

namespace vardel {

namespace {
// Each tree item keeps its container's distinguished name and display text under these two roles,
// and cmdOK_Click reads them back.
constexpr int kDnRole = Qt::UserRole;
constexpr int kDisplayRole = Qt::UserRole + 1;

// Fills item from node, then adds each child as a new item beneath it, recursing down the whole
// container tree; only the top call passes isDomain, so only the root gets the domain picture.
QTreeWidgetItem* AddNode(QTreeWidgetItem* item, const DirectoryContainer& node, bool isDomain) {
  item->setText(0, QString::fromStdString(node.name));
  item->setIcon(0, AdminImage(isDomain ? QStringLiteral("defaultdomain") : QStringLiteral("retrievecomputersfrom")));
  item->setData(0, kDnRole, QString::fromStdString(node.dn));
  item->setData(0, kDisplayRole, QString::fromStdString(node.displayName));
  for (const auto& child : node.children) AddNode(new QTreeWidgetItem(item), child, false);
  return item;
}
}  // namespace

frmOUBrowser::frmOUBrowser(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOUBrowser");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* lblPrompt = new QLabel(QStringLiteral("Choose the organizational unit or container to retrieve computers from:"));
  lblPrompt->setObjectName("lblPrompt");
  lblPrompt->setWordWrap(true);
  layout->addWidget(lblPrompt);
  tvwOUs_ = new QTreeWidget;
  tvwOUs_->setObjectName("tvwOUs");
  tvwOUs_->setHeaderHidden(true);
  layout->addWidget(tvwOUs_, 1);
  const auto [cmdOK, cmdCancel] = AddOkCancelRow(layout);
  resize(380, 420);

  connect(cmdOK, &QPushButton::clicked, this, &frmOUBrowser::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmOUBrowser::cmdCancel_Click);
  // A double click on an item chooses it just as OK would.
  connect(tvwOUs_, &QTreeWidget::itemDoubleClicked, this, &frmOUBrowser::cmdOK_Click);
}

void frmOUBrowser::Browse() {
  // The results are cleared first, so a cancel or an empty tree leaves DisplayText and Path empty.
  displayText_.clear();
  path_.clear();
  setWindowTitle(appTitle_ + QStringLiteral(" - Browse for an Organizational Unit"));
  tvwOUs_->clear();
  // When DomainContainers gives nothing, the tree stays empty, yet the dialog is still shown.
  if (auto root = DomainContainers(domain_.toStdString())) {
    QTreeWidgetItem* top = AddNode(new QTreeWidgetItem(tvwOUs_), *root, true);
    tvwOUs_->expandAll();
    tvwOUs_->setCurrentItem(top);
  }
  exec();
}

void frmOUBrowser::cmdOK_Click() {
  // With no current item, OK still closes with accept and leaves both results empty.
  if (QTreeWidgetItem* item = tvwOUs_->currentItem()) {
    displayText_ = item->data(0, kDisplayRole).toString();
    // The path joins the controller given to SetDomainController with the item's distinguished
    // name, through LdapPath.
    path_ = QString::fromStdString(
        LdapPath(domainController_.toStdString(), item->data(0, kDnRole).toString().toStdString()));
  }
  accept();
}

void frmOUBrowser::cmdCancel_Click() { reject(); }

}  // namespace vardel
