// The organisational-unit browser: a domain's organisational units and containers as a
// tree, from which the user picks the search base of the computer query.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeWidget>

namespace vardel {

/// Its members, in the order the computer-source dialog uses them.
class frmOUBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit frmOUBrowser(QWidget* parent = nullptr);

  /// After Browse: the chosen unit as the tree shows it ("corp.example.com/Lab").
  QString DisplayText() const { return displayText_; }
  /// After Browse: the chosen unit's LDAP path; empty when nothing was chosen.
  QString Path() const { return path_; }
  /// Before Browse: the calling program's title, shown in the caption.
  void SetAppTitle(const QString& title) { appTitle_ = title; }
  /// Before Browse: the domain controller that the path names.
  void SetDomainController(const QString& controller) { domainController_ = controller; }
  /// Shows the domain's tree modally and returns when the user has finished.
  void Browse();
  /// Before Browse: the domain whose units are shown.
  void SetDomain(const QString& domain) { domain_ = domain; }

  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  QTreeWidget* tvwOUs_ = nullptr;
  QString displayText_, path_, appTitle_, domainController_, domain_;
};

}  // namespace vardel
