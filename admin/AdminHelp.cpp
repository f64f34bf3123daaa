// The browser and help openers of the configuration program.
#include "admin/AdminHelp.h"

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <filesystem>

#include "admin/AdminUi.h"
#include "admin/core/modMain.h"
#include "platform/process/Process.h"

namespace vardel {

std::vector<std::string> BrowserArguments(const std::string& command, const std::string& address) {
  std::vector<std::string> argv = platform::SplitCommandLine(command);
  if (argv.empty()) return argv;
  bool placed = false;
  for (std::string& arg : argv) {
    for (std::size_t at = arg.find("%1"); at != std::string::npos; at = arg.find("%1", at + address.size())) {
      arg.replace(at, 2, address);
      placed = true;
    }
  }
  if (!placed) argv.push_back(address);
  return argv;
}

void OpenUrl(const std::string& address) {
  const std::string command =
      Reghack::DeNullString(RegistryAccess.GetKeyValueHKCR("http\\shell\\open\\command", ""));
  const std::vector<std::string> argv = BrowserArguments(command, address);
  if (!argv.empty() && StartProgram(argv)) return;
  const QString where = QString::fromStdString(address);
  VardelMessage(nullptr, QMessageBox::Warning,
                QStringLiteral("No default browser was found to connect to ") + where +
                    QStringLiteral("\r\nIf you do have a browser installed, start it and go to ") + where);
}

void ShowHelpTopic(std::int32_t contextId) {
  const std::filesystem::path page =
      ProgramFolder() / "help" / "VardelAdmin.CHM" / (std::to_string(contextId) + ".html");
  OpenUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())).toString().toStdString());
}

}  // namespace vardel
