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

/// Whether a computer can have name (in any of the forms above): after its leading
/// backslashes it holds none of \ / : * ? " < > | or a blank or control character and
/// is not "..". A name that fails cannot become a folder of the site.
bool IsValidComputerName(std::string_view name);
/// Whether name names a computer where a user or a stored row gives one: a name that
/// passes IsValidComputerName and is not empty (which only a program's own "this
/// computer" may leave empty).
bool IsNamedComputer(std::string_view name);
/// Whether name can name an event log: not empty, not "." or "..", and without "/",
/// "\" or a control character, so that it stays one file name of its computer's logs.
bool IsValidLogName(std::string_view name);
/// The message a user is shown for a computer or log name that fails the checks above.
std::string InvalidComputerNameText(std::string_view name);
std::string InvalidLogNameText(std::string_view name);

/// hosts/<NAME> whether or not it exists, for a name that FindComputer has let through.
std::filesystem::path ComputerPath(std::string_view name);

/// The folder of a reachable computer. The local computer's folder is created when
/// missing; any other computer without a folder is unreachable (nullopt), which callers
/// report as ERROR_BAD_NETPATH, and so is every name that fails IsValidComputerName.
std::optional<std::filesystem::path> FindComputer(std::string_view name);

/// Creates folder and each missing folder above it with mode, whatever the umask; the
/// ones that exist keep theirs. False when folder is not there afterwards. The site's
/// folders are its group's: 0770 where the programs create files, 0750 elsewhere.
bool CreateFolders(const std::filesystem::path& folder, unsigned mode);

/// run/<sub> (mailslot, pipe, mutex, services), created mode 0770 when missing.
std::filesystem::path RunPath(std::string_view sub);

/// Looks up relative below base one component at a time without regard to case, as
/// Windows file names are. Returns the path as it exists, or base/relative as given when
/// some component is missing (so callers get a path that fails with ENOENT). A "." or
/// ".." component never climbs: such a relative path gives an empty path, which every
/// file call refuses.
std::filesystem::path FindPathNoCase(const std::filesystem::path& base, std::string_view relative);

/// Maps a Windows path as seen from computer onto the site: "C:\x" is
/// hosts/<computer>/fs/C/x, "\\NAME\C$\x" is hosts/NAME/fs/C/x and "\\NAME\ADMIN$\x" is
/// that computer's Windows folder. Paths beginning with "/" are Linux paths and stand as
/// they are. nullopt for a form that names no file (relative paths, unknown shares, an
/// unreachable computer).
std::optional<std::filesystem::path> MapWindowsPath(std::string_view path,
                                                    std::string_view computer = {});

}  // namespace platform
