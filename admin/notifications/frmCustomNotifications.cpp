// The template editor, thin over admin/notifications/core/CustomTemplates.
#include "admin/notifications/frmCustomNotifications.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "admin/notifications/NotificationWindows.h"
#include "admin/notifications/core/CustomTemplates.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

// Edits the stored custom notification templates in a modal dialog with two modes. List mode
// browses, previews, adds, edits and deletes; edit mode holds the name, subject and body fields
// and inserts placeholders. SetListMode switches between them by showing one group and its
// buttons. Storage, validation, in-use checks and placeholder rules come from the CustomTemplates
// functions over ConfigConnection, and the list is rebuilt from the database after every save or
// delete. An event filter and text-change signals record which of subject or body last held the
// caret, and where, so Insert puts the chosen placeholder there. editMode_ tells Save whether to
// add (1) or to replace the template named by editedTemplateName_ (2).
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The placeholder goes in at a caret counted in characters; the rule counts bytes.
Insertion InsertAt(const QString& text, int caret, int placeholder) {
  const std::string bytes = text.toStdString();
  // The caret becomes a byte offset by encoding the text to its left. For "é" with the caret after
  // it, the caret is 1 in Qt but the byte offset is 2.
  Insertion result = InsertPlaceholder(bytes, static_cast<int>(text.left(caret).toUtf8().size()), placeholder);
  // The returned byte caret goes back to Qt units by decoding the result up to it and measuring
  // that, since QLineEdit and QTextCursor positions count UTF-16 units.
  result.caret =
      static_cast<int>(QString::fromStdString(result.text.substr(0, static_cast<std::size_t>(result.caret))).size());
  return result;
}

void Paint(QWidget* box, bool focused) {
  QPalette palette = box->palette();
  // The focused box gets a light yellow base. The other gets the application's normal base colour.
  palette.setColor(QPalette::Base, focused ? QColor(255, 255, 128) : QApplication::palette().color(QPalette::Base));
  box->setPalette(palette);
}

}  // namespace

frmCustomNotifications::frmCustomNotifications(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCustomNotifications");
  setWindowTitle("Define Custom Notifications");
  auto* layout = new QVBoxLayout(this);

  fraCustomNotificationProps_ = Named(new QGroupBox("Custom Notification Details", this), "fraCustomNotificationProps");
  auto* details = new QGridLayout(fraCustomNotificationProps_);
  txtName_ = Named(new QLineEdit(fraCustomNotificationProps_), "txtName");
  txtSubject_ = Named(new QLineEdit(fraCustomNotificationProps_), "txtSubject");
  txtBody_ = Named(new QPlainTextEdit(fraCustomNotificationProps_), "txtBody");
  cmbPlaceholders_ = Named(new QComboBox(fraCustomNotificationProps_), "cmbPlaceholders");
  // The combo index is what cmdInsert_Click passes as the placeholder number, so the items must
  // stay in kPlaceholderEntries order.
  for (auto entry : kPlaceholderEntries)
    cmbPlaceholders_->addItem(QString::fromLatin1(entry.data(), int(entry.size())));
  auto* cmdInsert = Named(new QPushButton("&Insert", fraCustomNotificationProps_), "cmdInsert");
  auto label = [&](const char* text, const char* name, QWidget* buddy) {
    auto* l = Named(new QLabel(text, fraCustomNotificationProps_), name);
    l->setBuddy(buddy);
    return l;
  };
  details->addWidget(label("&Name:", "lblGroupName", txtName_), 0, 0);
  details->addWidget(txtName_, 0, 1, 1, 2);
  details->addWidget(label("&Parameters:", "lblInserts", cmbPlaceholders_), 1, 0);
  details->addWidget(cmbPlaceholders_, 1, 1);
  details->addWidget(cmdInsert, 1, 2);
  details->addWidget(label("&Subject:", "lblSubject", txtSubject_), 2, 0);
  details->addWidget(txtSubject_, 2, 1, 1, 2);
  details->addWidget(label("&Body:", "lblBody", txtBody_), 3, 0, Qt::AlignTop);
  details->addWidget(txtBody_, 3, 1, 1, 2);
  layout->addWidget(fraCustomNotificationProps_);

  fraModifyCustomNotifications_ =
      Named(new QGroupBox("Add, Edit, and Delete Custom Notifications", this), "fraModifyCustomNotifications");
  auto* list = new QGridLayout(fraModifyCustomNotifications_);
  lvwCustomNotifications_ = Named(new QTreeWidget(fraModifyCustomNotifications_), "lvwCustomNotifications");
  lvwCustomNotifications_->setHeaderLabels({"Name", "Subject", "Fields Used"});
  lvwCustomNotifications_->setRootIsDecorated(false);
  lvwCustomNotifications_->setUniformRowHeights(true);
  lvwCustomNotifications_->setMouseTracking(true);
  txtSubjectExpanded_ = Named(new QLineEdit(fraModifyCustomNotifications_), "txtSubjectExpanded");
  txtSubjectExpanded_->setReadOnly(true);
  txtSubjectExpanded_->setFocusPolicy(Qt::NoFocus);
  txtBodyExpanded_ = Named(new QPlainTextEdit(fraModifyCustomNotifications_), "txtBodyExpanded");
  txtBodyExpanded_->setReadOnly(true);
  txtBodyExpanded_->setFocusPolicy(Qt::NoFocus);
  auto* column = new QVBoxLayout;
  // Each button is connected to its slot and stacked in the column beside the list.
  auto button = [&](const char* text, const char* name, void (frmCustomNotifications::*slot)()) {
    auto* b = Named(new QPushButton(text, fraModifyCustomNotifications_), name);
    connect(b, &QPushButton::clicked, this, slot);
    column->addWidget(b);
  };
  button("&Add", "cmdAdd", &frmCustomNotifications::cmdAdd_Click);
  button("&Edit", "cmdEdit", &frmCustomNotifications::cmdEdit_Click);
  button("&Delete", "cmdDelete", &frmCustomNotifications::cmdDelete_Click);
  column->addStretch();
  list->addWidget(lvwCustomNotifications_, 0, 0, 1, 2);
  list->addLayout(column, 0, 2);
  list->addWidget(Named(new QLabel("Subject:", fraModifyCustomNotifications_), "lblSubjectExpanded"), 1, 0);
  list->addWidget(txtSubjectExpanded_, 1, 1, 1, 2);
  list->addWidget(Named(new QLabel("Body:", fraModifyCustomNotifications_), "lblBodyExpanded"), 2, 0, Qt::AlignTop);
  list->addWidget(txtBodyExpanded_, 2, 1, 1, 2);
  layout->addWidget(fraModifyCustomNotifications_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave_ = Named(new QPushButton("Sa&ve", this), "cmdSave");
  cmdAbandon_ = Named(new QPushButton("&Abandon", this), "cmdAbandon");
  cmdCancel_ = Named(new QPushButton("Close", this), "cmdCancel");
  buttons->addWidget(cmdSave_);
  buttons->addWidget(cmdAbandon_);
  buttons->addWidget(cmdCancel_);
  layout->addLayout(buttons);

  connect(cmdSave_, &QPushButton::clicked, this, &frmCustomNotifications::cmdSave_Click);
  // Abandon returns to the list without saving. The edit fields keep their text until the next Add
  // or Edit clears or reloads them.
  connect(cmdAbandon_, &QPushButton::clicked, this, [this] { SetListMode(true); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdInsert, &QPushButton::clicked, this, &frmCustomNotifications::cmdInsert_Click);
  connect(lvwCustomNotifications_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Preview(item); });
  connect(lvwCustomNotifications_, &QTreeWidget::itemDoubleClicked, this, [this] { cmdEdit_Click(); });
  connect(lvwCustomNotifications_, &QTreeWidget::itemEntered, this,
          [](QTreeWidgetItem* item) { item->setToolTip(0, item->text(0)); });
  // Typing records the caret each time, so a later Insert follows the most recent edit.
  connect(txtSubject_, &QLineEdit::textChanged, this, [this] { RecordInsertionPoint(txtSubject_); });
  connect(txtBody_, &QPlainTextEdit::textChanged, this, [this] { RecordInsertionPoint(txtBody_); });
  // Mouse events of a QPlainTextEdit arrive at its viewport, so the viewport is watched too, and
  // eventFilter maps it back to txtBody_.
  for (QWidget* box : std::initializer_list<QWidget*>{txtSubject_, txtBody_, txtBody_->viewport()})
    box->installEventFilter(this);

  FillTemplateList();
  SelectFirstAndPreview();
  SetListMode(true);
  cmbPlaceholders_->setCurrentIndex(0);
  // Names and subjects show whole; the body column takes the rest (its tool tip holds it all).
  lvwCustomNotifications_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  lvwCustomNotifications_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  resize(820, 480);
}

// On mouse release the caret is recorded after the click has moved it. On focus-in both boxes are
// repainted, so only the focused one is highlighted. The base class result is returned, so no
// event is consumed.
bool frmCustomNotifications::eventFilter(QObject* watched, QEvent* event) {
  QWidget* box = watched == txtBody_->viewport() ? static_cast<QWidget*>(txtBody_) : qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::MouseButtonRelease) RecordInsertionPoint(box);
  if (event->type() == QEvent::FocusIn && (box == txtSubject_ || box == txtBody_)) {
    Paint(txtSubject_, box == txtSubject_);
    Paint(txtBody_, box == txtBody_);
  }
  return QDialog::eventFilter(watched, event);
}

void frmCustomNotifications::RecordInsertionPoint(QWidget* box) {
  insertionBox_ = box;
  // Any box other than the subject is read as the body.
  insertionCaret_ = box == txtSubject_ ? txtSubject_->cursorPosition() : txtBody_->textCursor().position();
}

void frmCustomNotifications::FillTemplateList() {
  lvwCustomNotifications_->clear();
  for (const MessageTemplate& t : ListTemplates(*ConfigConnection)) {
    auto* item = new QTreeWidgetItem(lvwCustomNotifications_);
    item->setText(0, Q(t.name));
    item->setData(0, Qt::UserRole, Q("CUSTOMNOTIFICATION\\" + t.name));
    item->setIcon(0, AdminImage("notification"));
    // Brackets are added for display only; LoadTemplateFields puts the raw stored text into the
    // edit fields.
    item->setText(1, Q(BracketPlaceholders(t.subject)));
    // A body of several lines shows on one line, so that every row keeps one height.
    const QString body = Q(BracketPlaceholders(t.body));
    // CRLF is replaced first, so each line break becomes one space, not two.
    item->setText(2, QString(body).replace("\r\n", " ").replace('\n', ' ').replace('\r', ' '));
    item->setToolTip(2, body);
  }
}

void frmCustomNotifications::SelectFirstAndPreview() {
  if (lvwCustomNotifications_->topLevelItemCount() == 0) {
    txtSubjectExpanded_->clear();
    txtBodyExpanded_->clear();
    return;
  }
  QTreeWidgetItem* first = lvwCustomNotifications_->topLevelItem(0);
  lvwCustomNotifications_->setCurrentItem(first);
  Preview(first);
}

// The preview copies the row's columns, so the body preview shows the flattened one-line form; the
// full text is in the column's tool tip.
void frmCustomNotifications::Preview(QTreeWidgetItem* item) {
  txtSubjectExpanded_->setText(item->text(1));
  txtBodyExpanded_->setPlainText(item->text(2));
}

// True shows the list group with Close as the default button. False shows the details group with
// Save as the default and Abandon.
void frmCustomNotifications::SetListMode(bool browsing) {
  fraModifyCustomNotifications_->setVisible(browsing);
  fraModifyCustomNotifications_->setEnabled(browsing);
  cmdCancel_->setVisible(browsing);
  cmdCancel_->setDefault(browsing);
  fraCustomNotificationProps_->setVisible(!browsing);
  fraCustomNotificationProps_->setEnabled(!browsing);
  cmdAbandon_->setVisible(!browsing);
  cmdSave_->setVisible(!browsing);
  cmdSave_->setDefault(!browsing);
}

void frmCustomNotifications::ClearTemplateFields() {
  txtName_->clear();
  txtBody_->clear();
  txtSubject_->clear();
}

// Reloads from the database and matches by name. If no template matches, the fields stay empty; if
// several match, the last one fills them.
void frmCustomNotifications::LoadTemplateFields() {
  ClearTemplateFields();
  for (const MessageTemplate& t : ListTemplates(*ConfigConnection))
    if (Q(t.name) == editedTemplateName_) {
      txtName_->setText(Q(t.name));
      txtSubject_->setText(Q(t.subject));
      txtBody_->setPlainText(Q(t.body));
    }
}

void frmCustomNotifications::cmdAdd_Click() {
  ClearTemplateFields();
  SetListMode(false);
  editMode_ = 1;
}

void frmCustomNotifications::cmdEdit_Click() {
  QTreeWidgetItem* item = lvwCustomNotifications_->currentItem();
  if (!item) {
    VardelMessage(this, QMessageBox::Warning, "You must select an custom notification before performing this operation",
                  QMessageBox::Ok, QApplication::applicationName());
    return;
  }
  editedTemplateName_ = item->text(0);
  LoadTemplateFields();
  SetListMode(false);
  editMode_ = 2;
}

void frmCustomNotifications::cmdSave_Click() {
  MessageTemplate fields{txtName_->text().toStdString(), txtSubject_->text().toStdString(),
                         txtBody_->toPlainText().toStdString()};
  if (std::string problem = TemplateProblem(fields); !problem.empty()) {
    VardelMessage(this, QMessageBox::Warning, Q(problem));
    return;
  }
  // An add passes an empty name. An edit passes the name loaded when Edit was pressed, not the
  // possibly changed name box.
  RowChange change = SaveTemplate(*ConfigConnection, RegistryAccess,
                                  editMode_ == 1 ? std::string() : editedTemplateName_.toStdString(), fields);
  if (!change.ok) {
    // The typed template stays in the fields so that it is not lost.
    VardelMessage(this, QMessageBox::Warning, Q(change.message));
    return;
  }
  SetListMode(true);
  FillTemplateList();
  SelectFirstAndPreview();
}

void frmCustomNotifications::cmdDelete_Click() {
  QTreeWidgetItem* item = lvwCustomNotifications_->currentItem();
  // With no selection, Delete does nothing, while Edit warns.
  if (!item) return;
  const std::string name = item->text(0).toStdString();
  // A template still in use is refused before the user is asked to confirm.
  if (TemplateInUse(*ConfigConnection, name)) {
    VardelMessage(this, QMessageBox::Warning,
                  "You cannot delete a custom notification that is currently associated with one or more "
                  "notifications.  Please remove all associations before deleting this custom notification from the "
                  "database.");
    return;
  }
  if (VardelMessage(this, QMessageBox::Question,
                    "Are you sure you wish to delete custom notification: " + item->text(0) + "?",
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  DeleteTemplate(*ConfigConnection, RegistryAccess, name);
  // The list is rebuilt from the database, so the rows shown are what was actually stored after
  // the delete.
  FillTemplateList();
  SelectFirstAndPreview();
}

void frmCustomNotifications::cmdInsert_Click() {
  // If no insertion point has been recorded yet, the placeholder goes at the start of the body.
  QWidget* box = insertionBox_ ? insertionBox_ : txtBody_;
  const int caret = insertionBox_ ? insertionCaret_ : 0;
  // currentIndex is -1 when no item is current; that is clamped to the first placeholder.
  const int placeholder = std::max(0, cmbPlaceholders_->currentIndex());
  if (box == txtSubject_) {
    Insertion result = InsertAt(txtSubject_->text(), caret, placeholder);
    txtSubject_->setText(Q(result.text));
    txtSubject_->setFocus();
    txtSubject_->setCursorPosition(result.caret);
  } else {
    Insertion result = InsertAt(txtBody_->toPlainText(), caret, placeholder);
    txtBody_->setPlainText(Q(result.text));
    txtBody_->setFocus();
    QTextCursor cursor = txtBody_->textCursor();
    cursor.setPosition(result.caret);
    txtBody_->setTextCursor(cursor);
  }
  // Setting the text fires textChanged, which records the caret before it is moved. So the point
  // is recorded again here, at the placed caret.
  RecordInsertionPoint(box);
}

void ShowCustomNotifications(QWidget* parent) {
  frmCustomNotifications dialog(parent);
  dialog.exec();
}

void frmCustomNotifications::reject() {
  // Abandon is visible only in edit mode. There, Escape returns to the list instead of closing the
  // dialog, which also drops the unsaved fields.
  if (!cmdAbandon_->isHidden()) {
    SetListMode(true);
    return;
  }
  QDialog::reject();
}

}  // namespace vardel
