// Browser command, web addresses and the upgrade reminder rule.
#include "admin/core/WebLinks.h"

#include <chrono>

#include "config/Settings.h"
#include "platform/process/Process.h"

namespace vardel {

namespace {
// The empty value name passed below reads the key's default value, which holds the command.
constexpr std::string_view kBrowserCommandKey = "http\\shell\\open\\command";
constexpr std::string_view kUrlPlaceholder = "%1";
constexpr auto kReminderDays = std::chrono::days(60);

// A detached start does not wait for the browser. The result is true when CreateProcess returns a
// value that converts to true.
bool StartDetached(const std::vector<std::string>& argv) {
  platform::ProcessOptions options;
  options.detached = true;
  return static_cast<bool>(platform::CreateProcess(argv, options));
}
}  // namespace

std::string DefaultBrowserCommand(Reghack& registry) {
  return Reghack::DeNullString(registry.GetKeyValueHKCR(kBrowserCommandKey, ""));
}

std::vector<std::string> BrowserArgv(std::string_view command, std::string_view url) {
  // Splitting first keeps the url one argument whatever it holds.
  std::vector<std::string> argv = platform::SplitCommandLine(std::string(command));
  if (argv.empty()) return argv;
  bool placed = false;
  // Each search resumes after the inserted url, so a url that itself holds "%1" is not replaced
  // again. "browser.exe -url %1" with url u gives {"browser.exe", "-url", u}.
  for (std::string& arg : argv) {
    for (std::size_t at = arg.find(kUrlPlaceholder); at != std::string::npos;
         at = arg.find(kUrlPlaceholder, at + url.size())) {
      arg.replace(at, kUrlPlaceholder.size(), url);
      placed = true;
    }
  }
  // A command with no "%1", such as "browser.exe", gives {"browser.exe", u}.
  if (!placed) argv.emplace_back(url);
  return argv;
}

std::string NoBrowserMessage(std::string_view url) {
  return "No default browser was found to connect to " + std::string(url) +
         "\r\nIf you do have a browser installed, start it and go to " + std::string(url);
}

bool OpenUrl(Reghack& registry, std::string_view url, const ProgramStarter& starter) {
  const std::vector<std::string> argv = BrowserArgv(DefaultBrowserCommand(registry), url);
  if (argv.empty()) return false;
  // A starter that is given replaces the detached start, so the argument vector can be checked
  // without starting a program.
  return starter ? starter(argv) : StartDetached(argv);
}

// Version 2, 1, 15 appends "?Product=VZ&Version=2.1.15" to the hyperlink as stored.
std::string UpgradeAddress(std::string_view upgradeHyperlink, int major, int minor, int revision) {
  return std::string(upgradeHyperlink) + "?Product=VZ&Version=" + std::to_string(major) + "." +
         std::to_string(minor) + "." + std::to_string(revision);
}

bool UpgradeReminderDue(std::string_view lastUpgradeCheck, LocalTime now) {
  lastUpgradeCheck = lastUpgradeCheck.substr(0, lastUpgradeCheck.find('\0'));
  if (lastUpgradeCheck.empty()) return false;
  const std::optional<LocalTime> checked = ParseStamp(lastUpgradeCheck);
  // The comparison is strict, so now exactly 60 days after the stamp is not yet due. A stamp that
  // ParseStamp rejects never makes the reminder due.
  return checked && now > *checked + kReminderDays;
}

bool WriteLastUpgradeCheck(Reghack& registry, LocalTime now) {
  return Settings(registry).Write("LastUpgradeCheck", FormatStamp(now));
}

std::string HomePageAddress() { return "https://www.example.com/vardel/"; }
std::string SupportPageAddress() { return "https://www.example.com/vardel/support"; }

}  // namespace vardel
