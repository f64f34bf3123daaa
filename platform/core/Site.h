// The site: every computer of the monitored domain is a folder under the site root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The site root: $VARDEL_SITE, else /var/lib/vardel.
std::filesystem::path SiteRoot();

/// The local computer's name: $VARDEL_COMPUTERNAME, else the host name, upper-cased.
std::string LocalComputerName();

/// "\\name", "\name" and "name" all give "NAME"; "" and "." give the local name.
std::string NormalizeComputerName(std::string_view name);

/// True when name (in any of the forms above) is the local computer.
bool IsLocalComputer(std::string_view name);

/// hosts/<NAME> whether or not it exists.
std::filesystem::path ComputerPath(std::string_view name);

/// The folder of a reachable computer. The local computer's folder is created when
/// missing; any other computer without a folder is unreachable (nullopt), which callers
/// report as ERROR_BAD_NETPATH.
std::optional<std::filesystem::path> FindComputer(std::string_view name);

/// run/<sub> (mailslot, pipe, mutex, services), created mode 0770 when missing.
std::filesystem::path RunPath(std::string_view sub);

/// Looks up relative below base one component at a time without regard to case, as
/// Windows file names are. Returns the path as it exists, or base/relative as given when
/// some component is missing (so callers get a path that fails with ENOENT).
std::filesystem::path FindPathNoCase(const std::filesystem::path& base, std::string_view relative);

/// Maps a Windows path as seen from computer onto the site: "C:\x" is
/// hosts/<computer>/fs/C/x, "\\NAME\C$\x" is hosts/NAME/fs/C/x and "\\NAME\ADMIN$\x" is
/// that computer's Windows folder. Paths beginning with "/" are Linux paths and stand as
/// they are. nullopt for a form that names no file (relative paths, unknown shares, an
/// unreachable computer).
std::optional<std::filesystem::path> MapWindowsPath(std::string_view path,
                                                    std::string_view computer = {});

}  // namespace platform
