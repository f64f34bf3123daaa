// The message viewer.
#include "console/frmMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "console/ConsoleUi.h"
#include "console/frmDropFilters.h"
#include "console/frmServer.h"

namespace vardel {

// Each button and the text box gets this dialog as an event filter, so the Ctrl shortcuts work
// whichever control has focus.
frmMessage::frmMessage(frmServer& server) : QDialog(&server), server_(server) {
  setObjectName("frmMessage");
  setWindowTitle(QStringLiteral("Full Message Contents"));
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* picture, const char* tip) {
    auto* b = new QPushButton(ConsolePicture(QString::fromLatin1(picture)), QString());
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(tip));
    b->installEventFilter(this);
    buttons->addWidget(b);
    return b;
  };
  cmdSuppress_ = button("cmdSuppress", "actions/dialog-cancel", "Suppress This Message (Ctrl-S)");
  cmdDelete_ = button("cmdDelete", "actions/edit-delete", "Delete This Message (Ctrl-Del)");
  cmdClipboard_ = button("cmdClipboard", "actions/edit-copy", "Copy Message to Clipboard (Ctrl-C)");
  cmdDown_ = button("cmdDown", "actions/arrow-down", "Next message (Ctrl-Down Arrow)");
  cmdUp_ = button("cmdUp", "actions/arrow-up", "Previous message (Ctrl-Up Arrow)");
  buttons->addStretch();
  layout->addLayout(buttons);
  txtMessage_ = new QPlainTextEdit;
  txtMessage_->setObjectName("txtMessage");
  txtMessage_->setReadOnly(true);
  txtMessage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtMessage_->installEventFilter(this);
  layout->addWidget(txtMessage_);
  cmdExit_ = new QPushButton(QStringLiteral("Close"));
  cmdExit_->setObjectName("cmdExit");
  cmdExit_->installEventFilter(this);
  layout->addWidget(cmdExit_, 0, Qt::AlignRight);
  connect(cmdUp_, &QPushButton::clicked, this, &frmMessage::cmdUp_Click);
  connect(cmdDown_, &QPushButton::clicked, this, &frmMessage::cmdDown_Click);
  connect(cmdDelete_, &QPushButton::clicked, this, &frmMessage::cmdDelete_Click);
  connect(cmdClipboard_, &QPushButton::clicked, this, &frmMessage::cmdClipboard_Click);
  connect(cmdSuppress_, &QPushButton::clicked, this, &frmMessage::cmdSuppress_Click);
  connect(cmdExit_, &QPushButton::clicked, this, &frmMessage::cmdExit_Click);
}

void frmMessage::InitForm() {
  // Binds CurrentList to the view of the pane last clicked in the main window; UpdateStepButtons
  // reads it straight away.
  CurrentList = server_.PaneView(server_.LastClickedPane);
  UpdateStepButtons();
}

// Prefers the current row when it is also selected, otherwise the first selected row, and returns
// -1 when there is no list or no selection.
int frmMessage::SelectedPosition() const {
  if (!CurrentList) return -1;
  const QModelIndex current = CurrentList->currentIndex();
  if (current.isValid() && CurrentList->selectionModel()->isSelected(current)) return current.row();
  const auto rows = frmServer::SelectedRows(CurrentList);
  return rows.empty() ? -1 : rows.front();
}

void frmMessage::ShowRow(int position) {
  QAbstractItemModel* model = CurrentList->model();
  const QModelIndex index = model->index(position, 0);
  CurrentList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The stored text is fetched by the slot kept in the row's SlotRole, not by the row number;
  // panes up to 2 hold NetBIOS messages, the rest syslog.
  const std::int32_t slot = index.data(MessageListModel::SlotRole).toInt();
  const MessageKind kind = server_.LastClickedPane <= 2 ? MessageKind::NetBios : MessageKind::Syslog;
  txtMessage_->setPlainText(QString::fromStdString(server_.Session().StoredText(kind, slot)));
  CurrentList->scrollTo(index);
}

// limit is the position that ends stepping: Up passes 1, so at row 0 the test 0+1==1 returns; Down
// passes the row count, so with 5 rows, row 4 gives 4+1==5 and returns.
void frmMessage::StepList(int limit, int step) {
  // Rebound on every step because the last clicked pane may have changed since InitForm.
  CurrentList = server_.PaneView(server_.LastClickedPane);
  const int position = SelectedPosition();
  if (position < 0 || position + 1 == limit) return;
  ShowRow(position + step);
  UpdateStepButtons();
}

// Moves only among siblings under the same tree parent; a step of 0 reloads the text of the
// current node, which cmdDelete_Click relies on.
void frmMessage::StepTree(int step) {
  QTreeView* tree = server_.Tree();
  const QModelIndex current = tree->currentIndex();
  if (!current.isValid()) return;
  const QModelIndex target = current.sibling(current.row() + step, 0);
  if (!target.isValid()) return;
  tree->setCurrentIndex(target);
  const std::int32_t slot = target.data(ConsolidatedTree::TagRole).toInt();
  txtMessage_->setPlainText(QString::fromStdString(server_.Session().StoredText(MessageKind::Syslog, slot)));
  UpdateStepButtons();
}

void frmMessage::UpdateStepButtons() {
  // Pane 6 is the consolidated tree, whose limits are the first and last siblings rather than list
  // rows.
  if (server_.LastClickedPane == 6) {
    const QModelIndex current = server_.Tree()->currentIndex();
    cmdUp_->setEnabled(current.isValid() && current.row() > 0);
    cmdDown_->setEnabled(current.isValid() && current.row() + 1 < server_.Tree()->model()->rowCount(current.parent()));
    return;
  }
  const int position = SelectedPosition();
  const int count = CurrentList ? CurrentList->model()->rowCount() : 0;
  cmdUp_->setEnabled(position > 0);
  cmdDown_->setEnabled(position >= 0 && position + 1 < count);
}

void frmMessage::cmdUp_Click() {
  if (server_.LastClickedPane == 6) return StepTree(-1);
  StepList(1, -1);
}

void frmMessage::cmdDown_Click() {
  if (server_.LastClickedPane == 6) return StepTree(1);
  StepList(CurrentList ? CurrentList->model()->rowCount() : 0, 1);
}

void frmMessage::cmdDelete_Click() {
  const bool tree = server_.LastClickedPane == 6;
  if (tree) {
    const QModelIndex current = server_.Tree()->currentIndex();
    // SelectListItemForTreeLeaf runs before DeleteMessages, and the neighbour is taken while the
    // current node still exists: the previous sibling if there is one, otherwise the next.
    server_.SelectListItemForTreeLeaf();
    const QModelIndex previous = current.sibling(current.row() - 1, 0);
    // A persistent index stays valid when rows are removed, unlike the plain QModelIndex it is
    // made from.
    NeighbourNode = QPersistentModelIndex(previous.isValid() ? previous : current.sibling(current.row() + 1, 0));
  }
  // A null list makes SelectedPosition return -1, so in the tree case shownPosition is never used.
  CurrentList = tree ? nullptr : server_.PaneView(server_.LastClickedPane);
  // Captured before deletion, because afterwards the deleted row is gone and nothing is selected.
  const int shownPosition = SelectedPosition();
  server_.DeleteMessages();
  if (tree) {
    // With no sibling left to show, the viewer closes.
    if (!NeighbourNode.isValid()) return accept();
    server_.Tree()->setCurrentIndex(NeighbourNode);
    // Set to 6 again after the deletion so StepTree and the later button updates keep treating the
    // tree as the source.
    server_.LastClickedPane = 6;
    StepTree(0);
    return;
  }
  CurrentList = server_.PaneView(server_.LastClickedPane);
  if (!CurrentList || CurrentList->model()->rowCount() == 0) return accept();
  // The deleted row leaves no selection: its neighbour, the row that took its place or
  // the new last row, is shown rather than the first row of the pane.
  int position = SelectedPosition();
  // Example: with 5 rows, deleting row 4 leaves 4 rows and clamp(4, 0, 3) picks row 3; deleting
  // row 2 keeps 2, which is now the message that followed it.
  if (position < 0) position = std::clamp(shownPosition, 0, CurrentList->model()->rowCount() - 1);
  ShowRow(position);
  UpdateStepButtons();
}

void frmMessage::cmdClipboard_Click() {
  // The clipboard is cleared first, then it gets the full plain text of the message shown.
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setText(txtMessage_->toPlainText());
}

void frmMessage::cmdSuppress_Click() {
  if (ConsoleMessage(this, QMessageBox::Question, "Are you sure you want to suppress future occurrences of this event?",
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const std::string text = txtMessage_->toPlainText().toStdString();
  // Turns every line feed into CR LF before parsing: "a\nb" becomes "a\r\nb".
  const std::string crlf = [&] {
    std::string out;
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return out;
  }();
  // Panes up to 2 use the NetBIOS parser; the other panes use the stored syslog parser.
  const CurrentMessage message = server_.LastClickedPane <= 2 ? ParseNetBiosMessage(crlf) : ParseStoredSyslogMessage(crlf);
  // Runs as a modal dialog on the stack; InitForm must come before InitFormAsQuickAdd.
  frmDropFilters dialog(server_);
  dialog.InitForm();
  dialog.InitFormAsQuickAdd(message);
  dialog.exec();
}

void frmMessage::cmdExit_Click() { accept(); }

bool frmMessage::eventFilter(QObject* watched, QEvent* event) {
  // The window sees key releases before its controls.
  if (event->type() == QEvent::KeyRelease) {
    keyReleaseEvent(static_cast<QKeyEvent*>(event));
    // A key this dialog handled is consumed; any other is passed on to normal processing.
    if (event->isAccepted()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void frmMessage::keyReleaseEvent(QKeyEvent* event) {
  // Requires Ctrl alone, so Ctrl+Shift+C, for example, is ignored.
  if (event->modifiers() != Qt::ControlModifier) {
    event->ignore();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up: cmdUp_Click(); break;
    case Qt::Key_Down: cmdDown_Click(); break;
    case Qt::Key_Delete: cmdDelete_Click(); break;
    case Qt::Key_C: cmdClipboard_Click(); break;
    case Qt::Key_S: cmdSuppress_Click(); break;
    // Unhandled keys are marked ignored so eventFilter lets them through.
    default: event->ignore(); return;
  }
  event->accept();
}

}  // namespace vardel
