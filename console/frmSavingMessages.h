// The wait box shown while the console loads or saves its messages.
#pragma once

#include <QDialog>

namespace vardel {

/// Shown without waiting for it while it exists.
class frmSavingMessages : public QDialog {
  Q_OBJECT
 public:
  frmSavingMessages(QWidget* parent, const QString& title, const QString& text);
};

}  // namespace vardel
