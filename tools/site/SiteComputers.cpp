// Site computers: folders, version values and host.ini.
#include "tools/site/SiteComputers.h"

#include "platform/eventlog/EventLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/SysInfo.h"

namespace fs = std::filesystem;

namespace vardel::site {

using namespace platform;

// Looks the trimmed version up in a fixed table, so " 6.1 " gives "Windows Server 2008 R2"; a
// version not listed, such as "6.4", gives the empty string, and AddComputer then writes no
// ProductName.
std::string DefaultProductName(std::string_view version) {
  struct Known {
    std::string_view version, product;
  };
  static constexpr Known kKnown[] = {
      {"4.0", "Windows NT 4.0"},           {"5.0", "Windows 2000 Server"},
      {"5.1", "Windows XP"},               {"5.2", "Windows Server 2003"},
      {"6.0", "Windows Server 2008"},      {"6.1", "Windows Server 2008 R2"},
      {"6.2", "Windows Server 2012"},      {"6.3", "Windows Server 2012 R2"},
      {"10.0", "Windows Server 2019"},
  };
  for (const auto& known : kKnown)
    if (known.version == Trim(version)) return std::string(known.product);
  return {};
}

bool AddComputer(const ComputerSpec& spec, std::string* error) {
  // The name given makes a computer's folder: "" and "." would stand for the local one.
  std::string_view given = spec.name;
  while (!given.empty() && given.front() == '\\') given.remove_prefix(1);
  // Leading backslashes are ignored for this check only, so "\\." is refused like "."; the name
  // itself is still validated as given.
  if (given.empty() || given == "." || !IsValidComputerName(spec.name)) {
    *error = InvalidComputerNameText(spec.name);
    return false;
  }
  // Folders and registry use the normalized name from here on.
  std::string name = NormalizeComputerName(spec.name);
  // The version is optional, but when given it must parse as major.minor.
  if (!spec.version.empty() && !ParseWindowsVersion(spec.version)) {
    *error = "\"" + spec.version + "\" is not a Windows version (major.minor)";
    return false;
  }
  fs::path folder = ComputerPath(name);
  // The programs of the site's group write a computer's registry and logs; what else it
  // holds only the tools put there.
  std::error_code ec;
  // The chain stops at the first folder that cannot be made; logs gets group write (0770), while
  // msgfiles and fs are only group readable (0750).
  bool made = CreateFolders(SiteRoot() / "hosts", 0750) && CreateFolders(folder, 0770) &&
              CreateFolders(folder / "logs", 0770) && CreateFolders(folder / "msgfiles", 0750);
  // The Windows tree is made only when no WINDOWS folder is found under fs/C in any case of its
  // name, so an existing "windows" folder is kept; an error while checking counts as not existing.
  if (made && !fs::exists(FindPathNoCase(folder / "fs" / "C", "WINDOWS"), ec))
    made = CreateFolders(folder / "fs", 0750) && CreateFolders(folder / "fs" / "C" / "WINDOWS" / "system32", 0750);
  // The message takes its cause from errno.
  if (!made) {
    *error = "cannot create the folders of " + folder.string() + ": " + std::generic_category().message(errno);
    return false;
  }

  // Writes one text under the Windows version key; an empty text writes nothing and succeeds, so
  // an empty field leaves the value already there.
  auto setText = [&](std::string_view value, const std::string& text) {
    if (text.empty()) return true;
    LONG status = RegSetText(name, HKEY_LOCAL_MACHINE, kWindowsVersionKey, value, text);
    if (status == static_cast<LONG>(ERROR_SUCCESS)) return true;
    *error = "cannot write " + std::string(value) + " for " + name + ": " +
             std::string(Win32ErrorName(static_cast<DWORD>(status)));
    return false;
  };
  std::string product = spec.productName;
  // A given product name wins; otherwise the table's name for the version is used, e.g. "5.2"
  // writes "Windows Server 2003".
  if (product.empty() && !spec.version.empty()) product = DefaultProductName(spec.version);
  // Stops at the first write that fails; values written before it stay.
  if (!setText("CurrentVersion", spec.version) || !setText("ProductName", product) ||
      !setText("CurrentBuildNumber", spec.build))
    return false;
  // SystemRoot gets only a default, and only on a computer whose version is being set.
  if (!spec.version.empty() && RegGetText(name, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "SystemRoot").empty() &&
      !setText("SystemRoot", "C:\\WINDOWS"))
    return false;

  // A Windows computer always keeps its three standard logs; their registrations name
  // the file each is kept in, where the generation puts it.
  if (auto version = spec.version.empty() ? std::nullopt : ParseWindowsVersion(spec.version)) {
    // Major version 6 and later get .evtx files under Winevt\Logs, older ones the classic files
    // under config, e.g. for 5.2 the System log goes to %SystemRoot%\system32\config\SysEvent.Evt.
    const bool vista = version->major >= 6;
    const std::pair<const char*, const char*> logs[] = {
        {"Application", "AppEvent.Evt"}, {"System", "SysEvent.Evt"}, {"Security", "SecEvent.Evt"}};
    for (const auto& [log, classicFile] : logs) {
      const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + std::string(log);
      // A log that already names its file is left untouched, MaxSize and Retention included.
      if (!RegGetText(name, HKEY_LOCAL_MACHINE, key, "File").empty()) continue;
      const std::string file = vista ? "%SystemRoot%\\System32\\Winevt\\Logs\\" + std::string(log) + ".evtx"
                                     : "%SystemRoot%\\system32\\config\\" + std::string(classicFile);
      // The size and retention the event-log layer applies when none is set.
      LONG status = RegSetText(name, HKEY_LOCAL_MACHINE, key, "File", file, REG_EXPAND_SZ);
      // File, MaxSize and Retention are written in that order; the first failure stops the chain
      // and ends AddComputer.
      if (status == static_cast<LONG>(ERROR_SUCCESS))
        status = RegSetDword(name, HKEY_LOCAL_MACHINE, key, "MaxSize", kDefaultLogMaxSize);
      if (status == static_cast<LONG>(ERROR_SUCCESS)) status = RegSetDword(name, HKEY_LOCAL_MACHINE, key, "Retention", 0);
      if (status != static_cast<LONG>(ERROR_SUCCESS)) {
        *error = "cannot register the " + std::string(log) + " log of " + name + ": " +
                 std::string(Win32ErrorName(static_cast<DWORD>(status)));
        return false;
      }
    }
  }

  fs::path hostIni = folder / "host.ini";
  // Only the tools write it; the site's group reads it. A rewrite keeps the mode.
  const bool hostValues = !spec.domain.empty() || !spec.address.empty();
  // The file is created only when a value will be written, and O_EXCL means an existing host.ini
  // is never recreated, so its mode stays; fchmod sets 0640 whatever the umask.
  if (const int fd = hostValues ? ::open(hostIni.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640) : -1; fd >= 0) {
    ::fchmod(fd, 0640);
    ::close(fd);
  }
  // Each pair points at its spec field; empty fields are skipped, so their existing entries are
  // kept.
  for (auto [key, value] : {std::pair{"Domain", &spec.domain}, std::pair{"Address", &spec.address}}) {
    if (value->empty()) continue;
    if (!WritePrivateProfileString("Host", key, value->c_str(), hostIni)) {
      *error = "cannot write " + hostIni.string() + ": " + std::string(Win32ErrorName(GetLastError()));
      return false;
    }
  }
  return true;
}

std::vector<ComputerInfo> ListComputers() {
  std::vector<ComputerInfo> computers;
  std::error_code ec;
  // A missing or unreadable hosts folder ends the listing quietly with what was read so far,
  // possibly nothing.
  for (fs::directory_iterator it(SiteRoot() / "hosts", ec), end; !ec && it != end; it.increment(ec)) {
    // Only folders count as computers; loose files are skipped.
    if (!it->is_directory()) continue;
    ComputerInfo info;
    info.name = it->path().filename().string();
    // A computer without readable version values keeps an empty version and product name; missing
    // host.ini values become empty as well.
    if (auto version = GetComputerWindowsVersion(info.name)) {
      info.version = version->currentVersion;
      info.productName = version->productName;
    }
    info.domain = ReadHostValue(info.name, "Domain").value_or("");
    info.address = ReadHostValue(info.name, "Address").value_or("");
    computers.push_back(std::move(info));
  }
  // Names compare byte by byte, so the order is case-sensitive.
  std::sort(computers.begin(), computers.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return computers;
}

}  // namespace vardel::site
