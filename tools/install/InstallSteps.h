// vardel-install's steps: each part of the installation is one step in its own file,
// listed once in main.cpp. Every step is idempotent and keeps what a user has set.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace vardel::install {

/// What the steps share: where things go, and the report of what was made.
struct InstallContext {
  std::filesystem::path site;         ///< the site root
  std::filesystem::path binDir;       ///< the built programs
  std::filesystem::path installPath;  ///< InstallPath: Workspace, FailQueue, the database
  std::string computer;               ///< the local computer's name
  std::string domain;                 ///< its domain or workgroup
  std::ostream& out;
  std::ostream& err;
  int created = 0;
  int kept = 0;

  /// Reports something made ("created ...") and counts it.
  void Created(std::string_view what);
  /// Reports a failure and returns false.
  bool Failed(std::string_view what);

  /// Creates the key (hive of the local computer) when missing.
  bool EnsureKey(platform::HKEY hive, std::string_view key);
  /// Writes the value only when the key lacks it; creates the key when missing.
  bool EnsureValue(platform::HKEY hive, std::string_view key, std::string_view name, platform::DWORD type,
                   std::string_view data);
  bool EnsureText(platform::HKEY hive, std::string_view key, std::string_view name, std::string_view text);
  bool EnsureDword(platform::HKEY hive, std::string_view key, std::string_view name, std::uint32_t number);
  /// Creates the folder when missing, and those above it, with mode whatever the umask
  /// (an existing folder keeps its own; the permissions step tightens it).
  bool EnsureFolder(const std::filesystem::path& folder, unsigned mode);
};

struct InstallStep {
  std::string_view name;
  bool (*run)(InstallContext& context);
};

// One line per step, in the order they run; each is defined in its own file.
bool InstallSite(InstallContext& context);      // SiteStep.cpp: site folders, local computer
bool InstallSettings(InstallContext& context);  // SettingsStep.cpp: settings keys and values, browser
bool InstallDeviceFiles(InstallContext& context);  // DevicesStep.cpp: the relay's empty device files
bool InstallServers(InstallContext& context);   // ServersStep.cpp: in-process server registrations
bool InstallSources(InstallContext& context);   // SourcesStep.cpp: the "Vardel Service" event source
bool InstallDatabase(InstallContext& context);  // DatabaseStep.cpp: the configuration database
bool InstallPermissions(InstallContext& context);  // PermissionsStep.cpp: nothing of the site open to other users

}  // namespace vardel::install
