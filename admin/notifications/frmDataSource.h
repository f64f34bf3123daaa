// The data-source prompt of a provider target: an ODBC data source the driver manager
// knows, or a typed connection string, with the login kept out of sight.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <optional>
#include <string>

namespace vardel {

class frmDataSource : public QDialog {
  Q_OBJECT
 public:
  explicit frmDataSource(QWidget* parent = nullptr);
  /// Shows the prompt; the connection string chosen, or nullopt when cancelled.
  static std::optional<std::string> Prompt(QWidget* parent);
  /// The connection string the fields make: the typed string, else "DSN=<chosen>;",
  /// then UID and PWD when given.
  std::string ConnectionString() const;

 private:
  QListWidget* lstDataSources_ = nullptr;
  QLineEdit* txtConnectionString_ = nullptr;
  QLineEdit* txtUser_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
};

}  // namespace vardel
