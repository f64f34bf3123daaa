// The console's shared window helpers.
#include "console/ConsoleUi.h"

#include <QFileDialog>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include "console/core/ConsoleSession.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace vardel {
namespace {

MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

std::function<QString(const QString&)>& SaveHandler() {
  static std::function<QString(const QString&)> handler;
  return handler;
}

std::function<bool(const std::vector<std::string>&)>& StartHandler() {
  static std::function<bool(const std::vector<std::string>&)> handler;
  return handler;
}

QIcon Disc(const QColor& colour, const QString& mark) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(colour.darker());
  painter.drawEllipse(1, 1, 14, 14);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(11);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, mark);
  return QIcon(pixmap);
}

}  // namespace

QMessageBox::StandardButton ConsoleMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  if (BoxHandler()) return BoxHandler()(icon, text, buttons);
  QMessageBox box(icon, QString::fromLatin1(kConsoleTitle), text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler() = std::move(handler); }

QString AskSaveFileName(QWidget* parent, const QString& proposed) {
  if (SaveHandler()) return SaveHandler()(proposed);
  return QFileDialog::getSaveFileName(parent, QString::fromLatin1(kConsoleTitle), proposed,
                                      QStringLiteral("Text files (*.txt)"));
}

void SetSaveFileHandler(std::function<QString(const QString&)> handler) { SaveHandler() = std::move(handler); }

bool StartProgram(const std::vector<std::string>& argv) {
  if (StartHandler()) return StartHandler()(argv);
  platform::ProcessOptions options;
  options.detached = true;
  return static_cast<bool>(platform::CreateProcess(argv, options));
}

void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler) {
  StartHandler() = std::move(handler);
}

namespace {

QIcon DrawTypeIcon(const QString& key) {
  if (key == "information") return Disc(QColor(0x1f, 0x5f, 0xbf), "i");
  if (key == "warning") return Disc(QColor(0xd0, 0xa0, 0x00), "!");
  if (key == "error") return Disc(QColor(0xc0, 0x20, 0x20), "x");
  if (key == "successaudit") return Disc(QColor(0x20, 0x90, 0x40), "+");
  if (key == "failureaudit") return Disc(QColor(0xd0, 0x60, 0x10), "-");
  return Disc(QColor(0x80, 0x80, 0x80), "?");
}

}  // namespace

// The lists ask for a row's picture on every repaint: each picture is drawn once and kept
// for the life of the program (never destroyed, so no pixmap outlives the application).
QIcon TypeIcon(const QString& key) {
  static auto* const made = new QHash<QString, QIcon>;
  auto it = made->find(key);
  if (it == made->end()) it = made->insert(key, DrawTypeIcon(key));
  return *it;
}

QIcon TreeIcon(int image) {
  static auto* const made = new QHash<int, QIcon>;
  auto it = made->find(image);
  if (it != made->end()) return *it;
  QIcon icon;
  switch (image) {
    case 11: icon = TypeIcon("information"); break;
    case 12: icon = TypeIcon("warning"); break;
    case 13: icon = TypeIcon("error"); break;
    case 14: icon = TypeIcon("failureaudit"); break;
    case 15: icon = TypeIcon("successaudit"); break;
    case 19: icon = Disc(QColor(0x70, 0x30, 0x90), "A"); break;
    case 20: icon = Disc(QColor(0x40, 0x40, 0x50), "C"); break;
    default: break;
  }
  made->insert(image, icon);
  return icon;
}

QIcon TrayIcon(int index) {
  if (index == 1) return Disc(QColor(0xd0, 0x10, 0x10), "!");
  if (index == 2) return Disc(QColor(0x10, 0x40, 0xd0), "!");
  QPixmap pixmap(16, 16);
  pixmap.fill(QColor(0x10, 0x30, 0xa0));
  QPainter painter(&pixmap);
  painter.setPen(QPen(QColor(0xe0, 0x10, 0x10), 3));
  painter.drawLine(3, 12, 12, 3);
  painter.drawLine(12, 3, 6, 3);
  painter.drawLine(12, 3, 12, 9);
  return QIcon(pixmap);
}

void ShowHelpTopic(const std::filesystem::path& programFolder, int contextId) {
  const std::filesystem::path page =
      programFolder / "help" / "VardelConsole.CHM" / (std::to_string(contextId) + ".html");
  if (!std::filesystem::exists(page)) return;
  const std::string command =
      platform::RegGetText("", platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "");
  if (command.empty()) return;
  const std::string url = QUrl::fromLocalFile(QString::fromStdString(page.string())).toString().toStdString();
  std::vector<std::string> argv = platform::SplitCommandLine(command);
  bool placed = false;
  for (std::string& arg : argv) {
    const std::size_t at = arg.find("%1");
    if (at != std::string::npos) {
      arg.replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed) argv.push_back(url);
  StartProgram(argv);
}

}  // namespace vardel
