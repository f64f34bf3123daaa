// The configuration program's shared window helpers.
#include "admin/AdminUi.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <utility>

#include "platform/process/Process.h"

namespace vardel {
namespace {

MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

std::function<bool(const std::vector<std::string>&)>& StartHandler() {
  static std::function<bool(const std::vector<std::string>&)> handler;
  return handler;
}

struct Picture {
  const char* key;  // empty for the two pictures without a key
  unsigned colour;
  const char* mark;
};

// The 46 pictures by index 1..46: a coloured tile with a short mark, drawn once.
constexpr std::array<Picture, 46> kPictures = {{
    {"computer", 0x3465a4, "PC"},        {"archiving", 0x75507b, "Ar"},   {"warning", 0xd0a000, "!"},
    {"success", 0x2e8b3d, "+"},          {"error", 0xc02020, "x"},        {"", 0x888a85, ""},
    {"", 0x555753, "..."},               {"deletelog", 0xa40000, "-L"},   {"audit", 0x5c3566, "Au"},
    {"logsettings", 0x4e9a06, "LS"},     {"wizardnew", 0xce5c00, "W+"},   {"wizardaudit", 0xce5c00, "WA"},
    {"wizardsettings", 0xce5c00, "WS"},  {"eventvwr", 0x204a87, "EV"},    {"unknowntable", 0x888a85, "T?"},
    {"sqltable", 0x3465a4, "T"},         {"accesstable", 0x8f5902, "T"},  {"archivefailed", 0xa40000, "T!"},
    {"watchlog", 0x2e8b3d, "+L"},        {"editlog", 0x3465a4, "L"},      {"alarm", 0xcc0000, "A"},
    {"notification", 0x4e9a06, "N"},     {"refresh", 0x3465a4, "R"},      {"wizardnewlog", 0xce5c00, "WL"},
    {"os", 0x555753, "OS"},              {"alarmcat", 0xc17d11, "C"},     {"syslogdevice", 0x06989a, "S"},
    {"addsyslogdevice", 0x06989a, "+S"}, {"editsyslogdevice", 0x06989a, "S"}, {"deletesyslogdevice", 0xa40000, "-S"},
    {"alarmgroup", 0xa40000, "B"},       {"wizardexistinglog", 0xce5c00, "W"}, {"customnotification", 0x73d216, "CN"},
    {"exportalarms", 0x75507b, "Ex"},    {"importalarms", 0x75507b, "Im"}, {"oracletable", 0xcc0000, "O"},
    {"mssqltable", 0x204a87, "MS"},      {"databasetool", 0x8f5902, "DB"}, {"stopservice", 0xa40000, "\u25A0"},
    {"startservice", 0x2e8b3d, "\u25B6"}, {"prefs", 0x555753, "P"},        {"service", 0x3465a4, "Sv"},
    {"defaultdomain", 0x204a87, "D"},    {"customdomain", 0x5c3566, "CD"}, {"retrievecomputersfrom", 0x204a87, "RC"},
    {"viewlogentries", 0x4e9a06, "VL"},
}};

QIcon Tile(unsigned colour, const QString& mark) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill(QRgb(0xff000000u | colour));
  painter.setBrush(fill);
  painter.setPen(fill.darker(140));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(mark.size() > 2 ? 6 : (mark.size() > 1 ? 8 : 11));
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, mark);
  return QIcon(pixmap);
}

const std::array<QIcon, 46>& Pictures() {
  static const std::array<QIcon, 46> pictures = [] {
    std::array<QIcon, 46> made;
    for (std::size_t i = 0; i < kPictures.size(); ++i)
      made[i] = Tile(kPictures[i].colour, QString::fromUtf8(kPictures[i].mark));
    return made;
  }();
  return pictures;
}

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QMessageBox::StandardButton VardelMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons, const QString& title) {
  if (BoxHandler()) return BoxHandler()(icon, text, buttons);
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler() = std::move(handler); }

bool StartProgram(const std::vector<std::string>& argv) {
  if (StartHandler()) return StartHandler()(argv);
  if (argv.empty()) return false;
  platform::ProcessOptions options;
  options.detached = true;
  return static_cast<bool>(platform::CreateProcess(argv, options));
}

void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler) {
  StartHandler() = std::move(handler);
}

QIcon AdminImage(const QString& key) {
  if (key.isEmpty()) return {};
  for (std::size_t i = 0; i < kPictures.size(); ++i)
    if (key.compare(QLatin1String(kPictures[i].key), Qt::CaseInsensitive) == 0) return Pictures()[i];
  return {};
}

QIcon AdminImage(int index) {
  if (index < 1 || index > static_cast<int>(kPictures.size())) return {};
  return Pictures()[static_cast<std::size_t>(index - 1)];
}

QIcon ServicePicture(int element) {
  static const QIcon running = Tile(0x2e8b3d, QString::fromUtf8("\u25B6"));
  static const QIcon stopped = Tile(0xa40000, QString::fromUtf8("\u25A0"));
  return element == 0 ? running : stopped;
}

BusyPointer::BusyPointer() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::processEvents();
}

BusyPointer::~BusyPointer() {
  QApplication::restoreOverrideCursor();
  QApplication::processEvents();
}

OkCancelButtons AddOkCancelRow(QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName("cmdCancel");
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  return {ok, cancel};
}

bool ListContainsText(const QTreeWidget* list, const QString& text) {
  if (!list) return false;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (SameText(list->topLevelItem(i)->text(0), text)) return true;
  return false;
}

bool TreeContainsText(const QTreeWidgetItem* node, const QString& text) {
  // Started on the first root node this covers the whole tree; started elsewhere it never
  // climbs to the node's parent or earlier siblings.
  for (const QTreeWidgetItem* current = node; current;) {
    if (current->childCount() > 0 && TreeContainsText(current->child(0), text)) return true;
    if (SameText(current->text(0), text)) return true;
    QTreeWidgetItem* parent = current->parent();
    if (parent) {
      const int next = parent->indexOfChild(const_cast<QTreeWidgetItem*>(current)) + 1;
      current = next < parent->childCount() ? parent->child(next) : nullptr;
    } else if (const QTreeWidget* tree = current->treeWidget()) {
      const int next = tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current)) + 1;
      current = next < tree->topLevelItemCount() ? tree->topLevelItem(next) : nullptr;
    } else {
      current = nullptr;
    }
  }
  return false;
}

}  // namespace vardel
