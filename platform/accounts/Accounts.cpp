// LookupAccountSid over the well-known SIDs, host.ini and the directory.
#include "platform/accounts/Accounts.h"

#include <filesystem>
#include <vector>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/directory/Directory.h"
#include "platform/profile/Profile.h"

namespace platform {

namespace {

// One fixed SID text, together with the domain, name and kind reported for it.
struct WellKnown {
  const char* sid;
  const char* domain;
  const char* name;
  SID_NAME_USE use;
};

// Checked before host.ini and the directory in both lookups. A lookup by SID needs an exact text
// match. A lookup by name skips the BUILTIN domain row and compares names without regard to case.
constexpr WellKnown kWellKnown[] = {
    {"S-1-0-0", "", "NULL SID", SidTypeWellKnownGroup},
    {"S-1-1-0", "", "Everyone", SidTypeWellKnownGroup},
    {"S-1-2-0", "", "LOCAL", SidTypeWellKnownGroup},
    {"S-1-2-1", "", "CONSOLE LOGON", SidTypeWellKnownGroup},
    {"S-1-3-0", "", "CREATOR OWNER", SidTypeWellKnownGroup},
    {"S-1-3-1", "", "CREATOR GROUP", SidTypeWellKnownGroup},
    {"S-1-3-2", "", "CREATOR OWNER SERVER", SidTypeWellKnownGroup},
    {"S-1-3-3", "", "CREATOR GROUP SERVER", SidTypeWellKnownGroup},
    {"S-1-3-4", "", "OWNER RIGHTS", SidTypeWellKnownGroup},
    {"S-1-5-1", "NT AUTHORITY", "DIALUP", SidTypeWellKnownGroup},
    {"S-1-5-2", "NT AUTHORITY", "NETWORK", SidTypeWellKnownGroup},
    {"S-1-5-3", "NT AUTHORITY", "BATCH", SidTypeWellKnownGroup},
    {"S-1-5-4", "NT AUTHORITY", "INTERACTIVE", SidTypeWellKnownGroup},
    {"S-1-5-6", "NT AUTHORITY", "SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-7", "NT AUTHORITY", "ANONYMOUS LOGON", SidTypeWellKnownGroup},
    {"S-1-5-8", "NT AUTHORITY", "PROXY", SidTypeWellKnownGroup},
    {"S-1-5-9", "NT AUTHORITY", "ENTERPRISE DOMAIN CONTROLLERS", SidTypeWellKnownGroup},
    {"S-1-5-10", "NT AUTHORITY", "SELF", SidTypeWellKnownGroup},
    {"S-1-5-11", "NT AUTHORITY", "Authenticated Users", SidTypeWellKnownGroup},
    {"S-1-5-12", "NT AUTHORITY", "RESTRICTED", SidTypeWellKnownGroup},
    {"S-1-5-13", "NT AUTHORITY", "TERMINAL SERVER USER", SidTypeWellKnownGroup},
    {"S-1-5-14", "NT AUTHORITY", "REMOTE INTERACTIVE LOGON", SidTypeWellKnownGroup},
    {"S-1-5-15", "NT AUTHORITY", "This Organization", SidTypeWellKnownGroup},
    {"S-1-5-17", "NT AUTHORITY", "IUSR", SidTypeWellKnownGroup},
    {"S-1-5-18", "NT AUTHORITY", "SYSTEM", SidTypeWellKnownGroup},
    {"S-1-5-19", "NT AUTHORITY", "LOCAL SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-20", "NT AUTHORITY", "NETWORK SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-32", "BUILTIN", "BUILTIN", SidTypeDomain},
    {"S-1-5-32-544", "BUILTIN", "Administrators", SidTypeAlias},
    {"S-1-5-32-545", "BUILTIN", "Users", SidTypeAlias},
    {"S-1-5-32-546", "BUILTIN", "Guests", SidTypeAlias},
    {"S-1-5-32-547", "BUILTIN", "Power Users", SidTypeAlias},
    {"S-1-5-32-548", "BUILTIN", "Account Operators", SidTypeAlias},
    {"S-1-5-32-549", "BUILTIN", "Server Operators", SidTypeAlias},
    {"S-1-5-32-550", "BUILTIN", "Print Operators", SidTypeAlias},
    {"S-1-5-32-551", "BUILTIN", "Backup Operators", SidTypeAlias},
    {"S-1-5-32-552", "BUILTIN", "Replicator", SidTypeAlias},
    {"S-1-5-32-554", "BUILTIN", "Pre-Windows 2000 Compatible Access", SidTypeAlias},
    {"S-1-5-32-555", "BUILTIN", "Remote Desktop Users", SidTypeAlias},
    {"S-1-5-32-556", "BUILTIN", "Network Configuration Operators", SidTypeAlias},
    {"S-1-5-32-558", "BUILTIN", "Performance Monitor Users", SidTypeAlias},
    {"S-1-5-32-559", "BUILTIN", "Performance Log Users", SidTypeAlias},
    {"S-1-5-32-562", "BUILTIN", "Distributed COM Users", SidTypeAlias},
    {"S-1-5-32-568", "BUILTIN", "IIS_IUSRS", SidTypeAlias},
    {"S-1-5-32-569", "BUILTIN", "Cryptographic Operators", SidTypeAlias},
    {"S-1-5-32-573", "BUILTIN", "Event Log Readers", SidTypeAlias},
    {"S-1-5-32-574", "BUILTIN", "Certificate Service DCOM Access", SidTypeAlias},
    {"S-1-5-80-0", "NT SERVICE", "ALL SERVICES", SidTypeWellKnownGroup},
    {"S-1-16-0", "Mandatory Label", "Untrusted Mandatory Level", SidTypeLabel},
    {"S-1-16-4096", "Mandatory Label", "Low Mandatory Level", SidTypeLabel},
    {"S-1-16-8192", "Mandatory Label", "Medium Mandatory Level", SidTypeLabel},
    {"S-1-16-8448", "Mandatory Label", "Medium Plus Mandatory Level", SidTypeLabel},
    {"S-1-16-12288", "Mandatory Label", "High Mandatory Level", SidTypeLabel},
    {"S-1-16-16384", "Mandatory Label", "System Mandatory Level", SidTypeLabel},
    {"S-1-16-20480", "Mandatory Label", "Protected Process Mandatory Level", SidTypeLabel},
};

// Result of one lookup. use stays SidTypeUnknown until a source fills it.
struct Found {
  std::string name;
  std::string domain;
  SID_NAME_USE use = SidTypeUnknown;
};

// Matches a kind word without regard to case. On no match, *use is left unchanged and false tells
// the caller the text is not a kind.
bool KindFromText(std::string_view text, SID_NAME_USE* use) {
  static constexpr std::pair<const char*, SID_NAME_USE> kKinds[] = {
      {"User", SidTypeUser},   {"Group", SidTypeGroup},       {"Alias", SidTypeAlias},
      {"WellKnownGroup", SidTypeWellKnownGroup}, {"Computer", SidTypeComputer}};
  for (const auto& [word, kind] : kKinds)
    if (EqualsNoCase(text, word)) {
      *use = kind;
      return true;
    }
  return false;
}

// A host.ini account value is a name with an optional trailing ", Kind". Only the text after the
// last comma is tried, and it is cut off only if it is a known kind word. "svc, Group" gives svc
// as a group, while "ops, east" keeps the whole text as a user name.
LocalAccount ParseLocalAccount(std::string_view sid, std::string_view value) {
  std::string_view v = Trim(value);
  SID_NAME_USE use = SidTypeUser;
  std::size_t comma = v.rfind(',');
  if (comma != std::string_view::npos && KindFromText(Trim(v.substr(comma + 1)), &use)) v = Trim(v.substr(0, comma));
  return {NormalizeSidText(sid), std::string(v), use};
}

// Looks up the SID text as a key in the [Accounts] section of the computer's host.ini. A blank
// value counts as absent, and the computer itself is reported as the domain.
bool FromHostIni(const std::string& computer, const std::string& sid, Found* found) {
  auto folder = FindComputer(computer);
  if (!folder) return false;
  auto value = ReadProfileValue(*folder / "host.ini", "Accounts", sid);
  if (!value || Trim(*value).empty()) return false;
  LocalAccount a = ParseLocalAccount(sid, *value);
  *found = {a.name, computer, a.use};
  return true;
}

bool FromDomain(const DomainDirectory& domain, const std::string& sid, Found* found) {
  // The domain's own SID names the domain itself, and an empty domain SID never matches.
  if (!domain.sid.empty() && domain.sid == sid) {
    *found = {domain.netbiosName, domain.netbiosName, SidTypeDomain};
    return true;
  }
  const DirectoryAccount* a = domain.FindAccountBySid(sid);
  if (!a) return false;
  found->name = a->samAccountName;
  found->domain = domain.netbiosName;
  switch (a->kind) {
    case DirectoryAccountKind::Group:
      // Domain-local (0x4) and builtin (0x1) groups are aliases; the others are groups.
      found->use = (a->groupType & 0x5) ? SidTypeAlias : SidTypeGroup;
      break;
    case DirectoryAccountKind::Computer:
    case DirectoryAccountKind::User:
      // Windows reports machine accounts as users too.
      found->use = SidTypeUser;
      break;
  }
  return true;
}

// Searches the computer's own domain first, then each domain it trusts outbound, found by DNS name
// or else by flat name. A trust's own SID names that domain even when its directory cannot be
// found.
bool FromDirectory(const std::string& computer, const std::string& sid, Found* found) {
  auto domain = DomainOfComputer(computer);
  if (!domain) return false;
  if (FromDomain(*domain, sid, found)) return true;
  // Accounts of the domains this one trusts are resolved through the trust.
  for (const auto& trust : domain->trusts) {
    if (!(trust.direction & TRUST_DIRECTION_OUTBOUND)) continue;
    if (!trust.sid.empty() && trust.sid == sid) {
      *found = {trust.flatName, trust.flatName, SidTypeDomain};
      return true;
    }
    auto other = FindDomain(trust.dnsName);
    if (!other) other = FindDomain(trust.flatName);
    if (other && FromDomain(*other, sid, found)) return true;
  }
  return false;
}

// The directory domains whose accounts systemName's computer can name: its own domain,
// then the domains that domain trusts.
std::vector<std::shared_ptr<const DomainDirectory>> ReachableDomains(const std::string& computer) {
  std::vector<std::shared_ptr<const DomainDirectory>> out;
  auto own = DomainOfComputer(computer);
  // A computer with no domain can name no directory accounts.
  if (!own) return out;
  out.push_back(own);
  for (const auto& trust : own->trusts) {
    if (!(trust.direction & TRUST_DIRECTION_OUTBOUND)) continue;
    auto other = FindDomain(trust.dnsName);
    if (!other) other = FindDomain(trust.flatName);
    if (other) out.push_back(other);
  }
  return out;
}

// A name equal to the domain's own resolves to the domain, but only if the domain's SID is known.
// Otherwise the account found by name is resolved again by SID through FromDomain, so the reported
// name and kind come from the directory.
bool NameInDomain(const DomainDirectory& d, std::string_view name, Found* found, std::string* sid) {
  if (d.IsNamed(name)) {
    if (d.sid.empty()) return false;
    *found = {d.netbiosName, d.netbiosName, SidTypeDomain};
    *sid = d.sid;
    return true;
  }
  const DirectoryAccount* a = d.FindAccountByName(name);
  if (!a || a->sid.empty()) return false;
  if (!FromDomain(d, a->sid, found)) return false;
  *sid = a->sid;
  return true;
}

}  // namespace

// Lists every account in the computer's host.ini [Accounts] section. An unknown computer gives an
// empty list.
std::vector<LocalAccount> ReadLocalAccounts(std::string_view computer) {
  std::vector<LocalAccount> out;
  auto folder = FindComputer(computer);
  if (!folder) return out;
  std::filesystem::path ini = *folder / "host.ini";
  std::vector<char> buffer(1 << 16);
  // With a null key, the call fills the buffer with the key names, each ending in a NUL, and
  // returns the number of characters written. The loop steps from one name to the next by its
  // length plus one.
  DWORD n = GetPrivateProfileString("Accounts", nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()), ini);
  for (std::size_t i = 0; i < n;) {
    std::string key(buffer.data() + i);
    i += key.size() + 1;
    // Skips keys that do not read as a SID, and keys whose values are blank.
    if (key.empty() || NormalizeSidText(Trim(key)).empty()) continue;
    auto value = ReadProfileValue(ini, "Accounts", key);
    if (!value || Trim(*value).empty()) continue;
    out.push_back(ParseLocalAccount(Trim(key), *value));
  }
  return out;
}

// Resolves a binary SID for the computer named by systemName, and each failure sets its own last
// error. An unconvertible SID gives ERROR_INVALID_SID, an unknown computer gives
// ERROR_BAD_NETPATH, and a SID that no source knows gives ERROR_NONE_MAPPED.
bool LookupAccountSid(std::string_view systemName, std::span<const std::uint8_t> sid, std::string* name,
                      std::string* referencedDomain, SID_NAME_USE* use) {
  std::string text;
  if (!ConvertSidToStringSid(sid, &text)) {
    SetLastError(ERROR_INVALID_SID);
    return false;
  }
  std::string computer = NormalizeComputerName(systemName);
  if (!FindComputer(computer)) {
    SetLastError(ERROR_BAD_NETPATH);
    return false;
  }
  Found found;
  bool ok = false;
  // Tries the sources in order: the fixed table, the computer's host.ini, then the directory. The
  // first hit wins.
  for (const auto& w : kWellKnown)
    if (text == w.sid) {
      found = {w.name, w.domain, w.use};
      ok = true;
      break;
    }
  if (!ok) ok = FromHostIni(computer, text, &found);
  if (!ok) ok = FromDirectory(computer, text, &found);
  if (!ok) {
    SetLastError(ERROR_NONE_MAPPED);
    return false;
  }
  // Writes only the outputs that are non-null.
  if (name) *name = found.name;
  if (referencedDomain) *referencedDomain = found.domain;
  if (use) *use = found.use;
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Resolves DOMAIN\name, or a bare name, to a binary SID. A bare name is looked up in the fixed
// table, then the local accounts, then every reachable domain. A qualified name is searched only
// where the domain matches, with "." meaning this computer.
bool LookupAccountName(std::string_view systemName, std::string_view accountName, std::vector<std::uint8_t>* sid,
                       std::string* referencedDomain, SID_NAME_USE* use) {
  std::string computer = NormalizeComputerName(systemName);
  if (!FindComputer(computer)) {
    SetLastError(ERROR_BAD_NETPATH);
    return false;
  }
  std::string_view text = Trim(accountName);
  std::string_view domain, name = text;
  bool qualified = false;
  if (std::size_t slash = text.find('\\'); slash != std::string_view::npos) {
    domain = text.substr(0, slash);
    name = text.substr(slash + 1);
    qualified = true;
    if (domain == ".") domain = computer;
  }
  Found found;
  std::string sidText;
  bool ok = false;
  // An empty name after a backslash names the domain itself, and an empty unqualified name finds
  // nothing.
  if (!name.empty()) {
    for (const auto& w : kWellKnown) {
      if (w.use == SidTypeDomain || !EqualsNoCase(w.name, name)) continue;
      if (qualified && !EqualsNoCase(w.domain, domain)) continue;
      found = {w.name, w.domain, w.use};
      sidText = w.sid;
      ok = true;
      break;
    }
    // Local accounts answer only bare names or names qualified with this computer's name.
    // "BUILTIN\Users" is found in the fixed table, while ".\svc" is found in host.ini.
    if (!ok && (!qualified || EqualsNoCase(domain, computer))) {
      for (const auto& a : ReadLocalAccounts(computer))
        if (EqualsNoCase(a.name, name)) {
          found = {a.name, computer, a.use};
          sidText = a.sid;
          ok = true;
          break;
        }
    }
    if (!ok) {
      for (const auto& d : ReachableDomains(computer)) {
        if (qualified && !d->IsNamed(domain)) continue;
        if (NameInDomain(*d, name, &found, &sidText)) {
          ok = true;
          break;
        }
      }
    }
  } else if (qualified) {
    // "CORP\" names the domain itself.
    for (const auto& d : ReachableDomains(computer))
      if (NameInDomain(*d, domain, &found, &sidText)) {
        ok = true;
        break;
      }
  }
  std::vector<std::uint8_t> binary;
  // A SID text that cannot be converted back to binary is also reported as ERROR_NONE_MAPPED.
  if (!ok || !ConvertStringSidToSid(sidText, &binary)) {
    SetLastError(ERROR_NONE_MAPPED);
    return false;
  }
  if (sid) *sid = std::move(binary);
  if (referencedDomain) *referencedDomain = found.domain;
  if (use) *use = found.use;
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Takes the SID as text, converts it to binary, and resolves it as LookupAccountSid does.
bool LookupAccountSidText(std::string_view systemName, std::string_view sid, std::string* name,
                          std::string* referencedDomain, SID_NAME_USE* use) {
  std::vector<std::uint8_t> binary;
  if (!ConvertStringSidToSid(sid, &binary)) return false;
  return LookupAccountSid(systemName, binary, name, referencedDomain, use);
}

}  // namespace platform
