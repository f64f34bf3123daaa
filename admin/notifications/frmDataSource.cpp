// The data-source prompt.
#include "admin/notifications/frmDataSource.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/notifications/NotificationWindows.h"
#include "platform/ado/OdbcProvider.h"

namespace vardel {
namespace {

// A value with a separator in it goes in braces, so that it cannot add keys of its own.
std::string OdbcValue(const QString& value) {
  // The value is returned bare only when it holds none of ; { } = and has no leading or trailing
  // whitespace, which the comparison with the trimmed text checks. Otherwise it is wrapped in
  // braces. For example, "bob" stays bob, "a;b" becomes {a;b}, and " x" becomes { x}.
  std::string text = value.toStdString();
  if (text.find_first_of(";{}=") == std::string::npos && text == value.trimmed().toStdString()) return text;
  std::string braced = "{";
  // A closing brace inside the value is doubled, so it cannot end the braced value early: "x}y"
  // becomes {x}}y}.
  for (char c : text) braced += c == '}' ? std::string("}}") : std::string(1, c);
  return braced + "}";
}

}  // namespace

frmDataSource::frmDataSource(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDataSource");
  setWindowTitle("Select Data Source");
  auto* layout = new QVBoxLayout(this);
  auto* lblDataSources = Named(new QLabel("ODBC &data sources:", this), "lblDataSources");
  lstDataSources_ = Named(new QListWidget(this), "lstDataSources");
  // The list is filled once, when the prompt is built, from the data sources the ODBC driver
  // manager reports.
  for (const std::string& name : platform::ado::OdbcDataSources())
    lstDataSources_->addItem(QString::fromStdString(name));
  lblDataSources->setBuddy(lstDataSources_);
  layout->addWidget(lblDataSources);
  layout->addWidget(lstDataSources_);
  auto* form = new QFormLayout;
  txtConnectionString_ = Named(new QLineEdit(this), "txtConnectionString");
  txtConnectionString_->setPlaceholderText("Driver={...};Server=...;Database=...;");
  txtUser_ = Named(new QLineEdit(this), "txtUser");
  txtPassword_ = Named(new QLineEdit(this), "txtPassword");
  txtPassword_->setEchoMode(QLineEdit::Password);
  form->addRow("Or a &connection string:", txtConnectionString_);
  form->addRow("&User name:", txtUser_);
  form->addRow("&Password:", txtPassword_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cmdOK = Named(new QPushButton("OK", this), "cmdOK");
  cmdOK->setDefault(true);
  auto* cmdCancel = Named(new QPushButton("Cancel", this), "cmdCancel");
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdOK, &QPushButton::clicked, this, [this] {
    // OK accepts only when the fields make a non-empty string, meaning a typed string or a
    // selected data source; otherwise the prompt stays open.
    if (!ConnectionString().empty()) accept();
  });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lstDataSources_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  resize(460, 360);
}

std::string frmDataSource::ConnectionString() const {
  // A typed connection string takes precedence over any data source selected in the list.
  std::string text = txtConnectionString_->text().trimmed().toStdString();
  if (text.empty()) {
    QListWidgetItem* chosen = lstDataSources_->currentItem();
    if (!chosen) return {};
    text = "DSN=" + chosen->text().toStdString() + ";";
  }
  // A final separator is ensured before UID and PWD are appended, so "DSN=x" with user bob becomes
  // "DSN=x;UID=bob;".
  if (!text.ends_with(';')) text += ';';
  if (!txtUser_->text().isEmpty()) text += "UID=" + OdbcValue(txtUser_->text()) + ";";
  if (!txtPassword_->text().isEmpty()) text += "PWD=" + OdbcValue(txtPassword_->text()) + ";";
  return text;
}

std::optional<std::string> frmDataSource::Prompt(QWidget* parent) {
  frmDataSource dialog(parent);
  // The string is read only after an accepted exec, while the dialog still exists.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ConnectionString();
}

}  // namespace vardel
