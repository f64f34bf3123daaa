// Web pages of the maker opened in the default browser, and the 60-day reminder to look
// for upgrades.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "config/Stamps.h"

namespace vardel {

/// Starts a program from an argument vector; true when it started. The default starts it
/// detached, without waiting for it.
using ProgramStarter = std::function<bool(const std::vector<std::string>&)>;

/// The default value of HKEY_CLASSES_ROOT "http\shell\open\command" without its
/// terminating zero; empty when missing.
std::string DefaultBrowserCommand(Reghack& registry);

/// The argument vector that opens url with a browser command: the command is split as a
/// Windows command line, every "%1" in its arguments becomes the url (a quoted "%1"
/// becomes the url as one argument), and without any "%1" the url is one more argument.
/// The url never passes through a shell and cannot add arguments. Empty when the command
/// names no program.
std::vector<std::string> BrowserArgv(std::string_view command, std::string_view url);

/// The message shown when a page cannot be opened.
std::string NoBrowserMessage(std::string_view url);

/// Opens url in the default browser through starter (default: detached start). False
/// when no browser command is registered or the program cannot be started; the caller
/// then shows NoBrowserMessage.
bool OpenUrl(Reghack& registry, std::string_view url, const ProgramStarter& starter = {});

/// upgradeHyperlink, "?Product=VZ&Version=" and major.minor.revision in decimal.
std::string UpgradeAddress(std::string_view upgradeHyperlink, int major, int minor, int revision);

/// Whether the upgrade reminder is due: false for an empty stamp or one that is no
/// statistics stamp; true when now is later than the stamp plus 60 calendar days. The
/// text is cut at its first NUL, as the registry may hand it over.
bool UpgradeReminderDue(std::string_view lastUpgradeCheck, LocalTime now);

/// Stores now as LastUpgradeCheck (the statistics stamp) through registry. False when it
/// was not written (a missing settings key among the causes); the caller shows it.
bool WriteLastUpgradeCheck(Reghack& registry, LocalTime now);

inline constexpr std::string_view kReminderQuestion =
    "It has been over 60 days since you last checked available upgrades for Vardel.  Would you like to check for "
    "upgrades now?";

/// The maker's home page and support page.
std::string HomePageAddress();
std::string SupportPageAddress();

}  // namespace vardel
