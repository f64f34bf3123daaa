// The console's shared window helpers.
#include "console/ConsoleUi.h"

#include <QFileDialog>
#include <QHash>
#include <QUrl>

#include "common/icons/ThemePictures.h"
#include "console/core/ConsoleSession.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace vardel {
namespace {

// Function-local statics hold the three test handlers. Each stays empty until its setter fills it,
// and an empty handler means the real dialog or process is used.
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

}  // namespace

QMessageBox::StandardButton ConsoleMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  // A handler set through SetMessageBoxHandler answers instead of a user, and no window is built.
  if (BoxHandler()) return BoxHandler()(icon, text, buttons);
  QMessageBox box(icon, QString::fromLatin1(kConsoleTitle), text, buttons, parent);
  // Plain text shows any markup in the message literally instead of rendering it.
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler() = std::move(handler); }

QString AskSaveFileName(QWidget* parent, const QString& proposed) {
  // With a save handler set, its answer is returned as the chosen file name and no dialog opens.
  if (SaveHandler()) return SaveHandler()(proposed);
  return QFileDialog::getSaveFileName(parent, QString::fromLatin1(kConsoleTitle), proposed,
                                      QStringLiteral("Text files (*.txt)"));
}

void SetSaveFileHandler(std::function<QString(const QString&)> handler) { SaveHandler() = std::move(handler); }

bool StartProgram(const std::vector<std::string>& argv) {
  // With a start handler set, it receives the argument vector and no process is created.
  if (StartHandler()) return StartHandler()(argv);
  platform::ProcessOptions options;
  // Success is CreateProcess's result tested as a bool.
  options.detached = true;
  return static_cast<bool>(platform::CreateProcess(argv, options));
}

void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler) {
  StartHandler() = std::move(handler);
}

namespace {

/// The theme picture of a message's type by its image key.
QString TypePictureName(const QString& key) {
  if (key == "information") return QStringLiteral("status/dialog-information");
  if (key == "warning") return QStringLiteral("status/dialog-warning");
  if (key == "error") return QStringLiteral("status/dialog-error");
  if (key == "successaudit") return QStringLiteral("status/security-high");
  if (key == "failureaudit") return QStringLiteral("status/security-low");
  return {};
}

}  // namespace

// The lists ask for a row's picture on every repaint: each picture is loaded once and kept
// for the life of the program (never destroyed, so no pixmap outlives the application).
QIcon TypeIcon(const QString& key) {
  static auto* const made = new QHash<QString, QIcon>;
  auto it = made->find(key);
  // A key that TypePictureName does not know still gets a cache entry, holding whatever
  // ThemePicture returns for an empty name.
  if (it == made->end()) it = made->insert(key, ThemePicture(TypePictureName(key)));
  return *it;
}

// Caches by image number the same way TypeIcon does. Numbers 11 to 15 reuse the type pictures and
// 19 and 20 are theme pictures. Any other number caches and returns a null QIcon.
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
    case 19: icon = ThemePicture(QStringLiteral("apps/kalarm")); break;
    case 20: icon = ThemePicture(QStringLiteral("devices/computer")); break;
    default: break;
  }
  made->insert(image, icon);
  return icon;
}

QIcon TrayIcon(int index) {
  // The console's own picture, and the bell it flashes with when alarms arrive.
  static auto* const made = new QHash<int, QIcon>;
  auto it = made->find(index);
  // Index 1 is the bell. Every other index gets the plain picture, each under its own cache entry.
  if (it == made->end())
    it = made->insert(index, ThemePicture(index == 1 ? QStringLiteral("apps/preferences-desktop-notification-bell")
                                                     : QStringLiteral("apps/preferences-desktop-notification")));
  return *it;
}

QIcon ConsolePicture(const QString& name) { return ThemePicture(name); }

// Returns silently when the page is missing or no http open command is registered. The page's file
// URL replaces the first %1 in each argument of the split command. When no argument holds %1, the
// URL is appended as the last argument. Example: for contextId 120 the page is
// help/VardelConsole.CHM/120.html under programFolder.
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
  // Appending keeps commands without a placeholder working.
  if (!placed) argv.push_back(url);
  StartProgram(argv);
}

}  // namespace vardel
