// The custom-domain dialog: computers (or addresses) mapped to custom domains of the
// administrator's choosing, kept in the custom domains file.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include "admin/core/CustomDomains.h"

namespace vardel {

class frmCustomDomainManager : public QDialog {
  Q_OBJECT
 public:
  /// lstDomain is the main window's domain box, rebuilt on OK; it may be null.
  explicit frmCustomDomainManager(QWidget* parent = nullptr, QComboBox* lstDomain = nullptr);

  void Form_Load();
  void cmdAdd_Click();
  void cmdRemove_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  /// True when the key press is refused (a beep, and the character is dropped).
  bool txtComputer_KeyPress(const QKeyEvent* event);
  bool txtDomain_KeyPress(const QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddRow(const QString& computer, const QString& domain);

  QComboBox* lstDomain_ = nullptr;
  CustomDomainsFile file_;
  QLineEdit* txtComputer_ = nullptr;
  QLineEdit* txtDomain_ = nullptr;
  QTreeWidget* lvwComputers_ = nullptr;
};

}  // namespace vardel
