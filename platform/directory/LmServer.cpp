// Browse list, server information and remote time of day over the site.
#include "platform/directory/LmServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/directory/Directory.h"
#include "platform/directory/ServerName.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"

namespace platform {

namespace {

constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The name of a computer's domain as the browse list groups it: host.ini Domain, else
// the domain that holds its account.
std::string DomainNameOf(const std::string& computer) {
  // A blank Domain value in host.ini counts as absent, and the account's domain is used instead.
  if (auto name = ReadHostValue(computer, "Domain"); name && !Trim(*name).empty()) return std::string(Trim(*name));
  if (auto domain = FindDomainOfComputerAccount(computer)) return domain->netbiosName;
  return {};
}

// Two names match when equal ignoring case, or when the first names a known domain that also
// answers to the second, so "CORP" and "corp.example.com" match. Either name empty never matches.
bool SameDomain(const std::string& a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (EqualsNoCase(a, b)) return true;
  auto da = FindDomain(a);
  return da && da->IsNamed(b);
}

// Level 100 returns only the name, with platform_id left at its default.
ServerInfo101 InfoOf(const std::string& computer, DWORD level) {
  ServerInfo101 info;
  info.name = computer;
  if (level == 100) return info;
  std::string version = RegGetText(computer, HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion");
  std::string_view v = Trim(version);
  std::size_t dot = v.find('.');
  std::string_view major = v.substr(0, dot);
  // "5.2" gives major 5 and minor 2. A version that is missing or not numeric leaves the fields at
  // 0, since from_chars does not write on failure.
  std::from_chars(major.data(), major.data() + major.size(), info.version_major);
  if (dot != std::string_view::npos) {
    std::string_view minor = v.substr(dot + 1);
    std::from_chars(minor.data(), minor.data() + minor.size(), info.version_minor);
  }
  info.type = ServerTypeOf(computer);
  info.comment = RegGetText(computer, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters",
                            "srvcomment");
  return info;
}

}  // namespace

DWORD ServerTypeOf(std::string_view computer) {
  std::string name = NormalizeComputerName(computer);
  DWORD type = SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_NT;
  if (auto domain = FindDomainOfComputerAccount(name)) {
    const DirectoryAccount* account = domain->FindComputer(name);
    if (account && account->IsDomainController()) {
      // The first controller in the domain's list is taken as the PDC; every other controller is a
      // backup.
      auto dcs = domain->DomainControllers();
      type |= (dcs.front() == account ? SV_TYPE_DOMAIN_CTRL : SV_TYPE_DOMAIN_BAKCTRL) | SV_TYPE_SERVER_NT |
              SV_TYPE_TIME_SOURCE;
    } else {
      type |= SV_TYPE_DOMAIN_MEMBER;
    }
  } else if (!DomainNameOf(name).empty()) {
    type |= SV_TYPE_DOMAIN_MEMBER;
  }
  std::string product = RegGetText(name, HKEY_LOCAL_MACHINE, kVersionKey, "ProductName");
  if (product.find("Server") != std::string::npos) type |= SV_TYPE_SERVER_NT;
  return type;
}

DWORD NetServerEnum(std::string_view serverName, DWORD level, std::vector<ServerInfo101>* servers,
                    DWORD serverType, std::string_view domain) {
  if (level != 100 && level != 101) return ERROR_INVALID_LEVEL;
  if (!servers) return ERROR_INVALID_PARAMETER;
  std::string asked;
  if (!ResolveServerName(serverName, &asked)) return ERROR_BAD_NETPATH;
  // When the domain of the computer asked cannot be found, wanted is empty, nothing matches, and
  // the result is ERROR_NO_BROWSER_SERVERS_FOUND.
  std::string wanted = domain.empty() ? DomainNameOf(asked) : std::string(Trim(domain));
  std::vector<std::string> names;
  std::error_code ec;
  // Every folder under hosts is a candidate computer; any iteration error stops the scan and keeps
  // what was gathered so far.
  for (std::filesystem::directory_iterator it(SiteRoot() / "hosts", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    std::string name = it->path().filename().string();
    if (!SameDomain(DomainNameOf(name), wanted)) continue;
    // A computer is kept when its type shares any bit with serverType, so SV_TYPE_ALL keeps
    // everything in the domain.
    if ((ServerTypeOf(name) & serverType) == 0) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // The list is cleared before the empty check, so a failed enumeration leaves it empty instead of
  // stale.
  servers->clear();
  if (names.empty()) return ERROR_NO_BROWSER_SERVERS_FOUND;
  for (const auto& name : names) servers->push_back(InfoOf(name, level));
  return NERR_Success;
}

DWORD NetServerGetInfo(std::string_view serverName, DWORD level, ServerInfo101* info) {
  if (level != 100 && level != 101) return ERROR_INVALID_LEVEL;
  if (!info) return ERROR_INVALID_PARAMETER;
  std::string computer;
  if (!ResolveServerName(serverName, &computer)) return ERROR_BAD_NETPATH;
  *info = InfoOf(computer, level);
  return NERR_Success;
}

DWORD NetRemoteTOD(std::string_view serverName, TimeOfDayInfo* info) {
  if (!info) return ERROR_INVALID_PARAMETER;
  std::string computer;
  if (!ResolveServerName(serverName, &computer)) return ERROR_BAD_NETPATH;
  long long offset = 0;
  if (auto text = ReadHostValue(computer, "ClockOffset"); text && !Trim(*text).empty()) {
    std::string_view t = Trim(*text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // An optional leading '+' is skipped because from_chars does not accept it. Trailing text such
    // as "30s" makes the whole call fail.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), offset);
    if (ec != std::errc() || end != t.data() + t.size()) return ERROR_INVALID_DATA;
  }
  using namespace std::chrono;
  auto now = system_clock::now() + seconds(offset);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Seconds and hundredths come from the same millisecond count: 1234 ms gives 1 second and 23
  // hundredths.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  TimeOfDayInfo out;
  out.tod_elapsedt = static_cast<DWORD>(secs);
  // tod_msecs counts from the steady clock's own epoch, not from the offset wall-clock time above.
  out.tod_msecs = static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  out.tod_hours = tm.tm_hour;
  out.tod_mins = tm.tm_min;
  out.tod_secs = tm.tm_sec;
  out.tod_hunds = static_cast<DWORD>((ms % 1000) / 10);
  out.tod_day = tm.tm_mday;
  out.tod_month = tm.tm_mon + 1;
  out.tod_year = tm.tm_year + 1900;
  out.tod_weekday = tm.tm_wday;
  HKEY key = 0;
  DWORD bias = 0, type = 0, size = sizeof bias;
  if (RegConnectRegistry(computer, HKEY_LOCAL_MACHINE, &key) == ERROR_SUCCESS) {
    HKEY tz = 0;
    if (RegOpenKeyEx(key, "SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation", 0, KEY_QUERY_VALUE, &tz) ==
        ERROR_SUCCESS) {
      // Bias is used only when it is a REG_DWORD; otherwise, or when the key cannot be opened,
      // tod_timezone keeps its default of -1.
      if (RegQueryValueEx(tz, "Bias", &type, reinterpret_cast<std::uint8_t*>(&bias), &size) == ERROR_SUCCESS &&
          type == REG_DWORD)
        out.tod_timezone = static_cast<LONG>(bias);
      RegCloseKey(tz);
    }
    RegCloseKey(key);
  }
  *info = out;
  return NERR_Success;
}

}  // namespace platform
