// The network-administration operations over the site.
#include "platform/netapi/NetAdminControl.h"

#include <algorithm>
#include <filesystem>

#include "platform/accounts/Accounts.h"
#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/directory/Directory.h"
#include "platform/directory/DsApi.h"
#include "platform/directory/LmServer.h"
#include "platform/directory/ServerName.h"
#include "platform/profile/Profile.h"
#include "platform/service/Service.h"

namespace platform {

namespace {

// The order fixes each category's byte position in the audit words; pre-Windows 2000 targets use
// only the first seven.
constexpr std::array<const char*, 9> kAuditCategories = {
    "System",       "Logon",           "ObjectAccess",           "PrivilegeUse", "DetailedTracking",
    "PolicyChange", "AccountManagement", "DirectoryServiceAccess", "AccountLogon"};

// The only rights GrantUserRight accepts; the table also supplies each right's canonical spelling.
constexpr const char* kKnownRights[] = {
    "SeServiceLogonRight", "SeBatchLogonRight", "SeInteractiveLogonRight", "SeNetworkLogonRight",
    "SeRemoteInteractiveLogonRight", "SeDenyServiceLogonRight", "SeDenyBatchLogonRight",
    "SeDenyInteractiveLogonRight", "SeDenyNetworkLogonRight", "SeTcbPrivilege", "SeSecurityPrivilege",
    "SeBackupPrivilege", "SeRestorePrivilege", "SeAuditPrivilege", "SeAssignPrimaryTokenPrivilege",
    "SeIncreaseQuotaPrivilege", "SeImpersonatePrivilege", "SeDebugPrivilege", "SeShutdownPrivilege",
    "SeRemoteShutdownPrivilege", "SeSystemtimePrivilege", "SeTakeOwnershipPrivilege",
    "SeChangeNotifyPrivilege", "SeCreateGlobalPrivilege"};

// A computer's rights and audit settings live in one INI file under its site folder.
std::filesystem::path PolicyFile(const std::string& computer) { return ComputerPath(computer) / "policy.ini"; }

// Splits on commas, trims each part and drops empty ones: " a, ,b" gives {a, b}.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view part = Trim(text.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// A server argument that may name a domain instead of a computer: the domain's
// controller is meant then.
bool ResolveComputerOrDomain(std::string_view server, std::string* computer) {
  // A name that resolves as a computer is used directly.
  if (ResolveServerName(server, computer)) return true;
  std::string_view name = server;
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  // Leading backslashes are stripped before the domain lookup, so \\DOM works as well as DOM.
  if (name.empty() || !FindDomain(name)) return false;
  DomainControllerInfo info;
  // Asks for the domain's primary controller, whose name is then resolved as a computer.
  if (DsGetDcName({}, name, nullptr, {}, DS_RETURN_FLAT_NAME | DS_PDC_REQUIRED, &info) != ERROR_SUCCESS) return false;
  return ResolveServerName(info.DomainControllerName, computer);
}

}  // namespace

const std::array<const char*, 9>& NetAdminControl::AuditCategoryNames() { return kAuditCategories; }

// Hands out names[next] and advances. Returns true only while more names follow, so the last name
// comes with false; past the end the name is cleared. E.g. {a, b} gives a/true, then b/false, then
// empty/false.
bool NetAdminControl::Deliver(Enumeration* e, std::string* name) {
  if (e->next >= e->names.size()) {
    name->clear();
    return false;
  }
  *name = e->names[e->next++];
  return e->next < e->names.size();
}

// A nonzero first rebuilds the list and zero continues it; an unresolvable server leaves the list
// empty.
bool NetAdminControl::EnumServerUsers(std::string_view server, std::string* name, std::int32_t first) {
  if (first != 0) {
    users_ = {};
    std::string computer;
    if (ResolveServerName(server, &computer)) {
      auto domain = FindDomainOfComputerAccount(computer);
      const DirectoryAccount* account = domain ? domain->FindComputer(computer) : nullptr;
      // A domain controller lists the domain's user accounts, any other computer its local users.
      if (account && account->IsDomainController()) {
        for (const auto& a : domain->accounts)
          if (a.kind == DirectoryAccountKind::User) users_.names.push_back(a.samAccountName);
      } else {
        for (const auto& a : ReadLocalAccounts(computer))
          if (a.use == SidTypeUser) users_.names.push_back(a.name);
      }
    }
  }
  return Deliver(&users_, name);
}

bool NetAdminControl::EnumServers(std::string_view domain, std::string* name, std::int32_t serverType,
                                  std::int32_t first) {
  if (first != 0) {
    servers_ = {};
    std::vector<ServerInfo101> servers;
    // Keeps only the names; a failed enumeration leaves the list empty.
    if (NetServerEnum({}, 100, &servers, static_cast<DWORD>(serverType), domain) == NERR_Success)
      for (const auto& s : servers) servers_.names.push_back(s.name);
  }
  return Deliver(&servers_, name);
}

bool NetAdminControl::EnumTrustedDomains(std::string_view server, std::string* name, std::int32_t first) {
  if (first != 0) {
    trusts_ = {};
    std::vector<DsDomainTrust> trusts;
    // Only direct outbound trusts are listed, each by NetBIOS name with one NUL character
    // appended.
    if (DsEnumerateDomainTrusts(server, DS_DOMAIN_DIRECT_OUTBOUND, &trusts) == ERROR_SUCCESS)
      for (const auto& t : trusts) trusts_.names.push_back(t.NetbiosDomainName + std::string(1, '\0'));
  }
  return Deliver(&trusts_, name);
}

bool NetAdminControl::LookupSidName(std::string_view computer, std::string* account, std::int32_t authority,
                                    std::int32_t count, const std::array<std::int32_t, 8>& subAuthorities) {
  // At most 8 sub-authorities are taken from the array.
  if (count < 0 || count > 8) return false;
  // Values print as unsigned 32-bit: authority 5 with count 2 and {32, 544, ...} gives
  // S-1-5-32-544, and an int32 of -1 prints as 4294967295.
  std::string sid = "S-1-" + std::to_string(static_cast<std::uint32_t>(authority));
  for (std::int32_t i = 0; i < count; ++i) sid += "-" + std::to_string(static_cast<std::uint32_t>(subAuthorities[i]));
  std::string name, domain;
  SID_NAME_USE use;
  // The name comes back as DOMAIN\name, or bare when no domain is returned.
  if (!LookupAccountSidText(computer, sid, &name, &domain, &use)) return false;
  *account = domain.empty() ? name : domain + "\\" + name;
  return true;
}

bool NetAdminControl::SetServiceLogon(std::string_view server, std::string_view service, std::string_view account,
                                      std::string_view password) {
  std::string computer;
  if (!ResolveServerName(server, &computer)) return false;
  // LocalSystem is not looked up as an account; any other name must exist on the computer.
  if (!EqualsNoCase(account, "LocalSystem") && !LookupAccountName(computer, account, nullptr, nullptr, nullptr))
    return false;
  SC_HANDLE manager = OpenSCManager(computer, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE handle = OpenService(manager, service, SERVICE_CHANGE_CONFIG);
  bool ok = false;
  if (handle) {
    std::string accountText(account), passwordText(password);
    // Only the logon account and password change; every other setting is passed as no-change.
    ok = ChangeServiceConfig(handle, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, &accountText,
                             &passwordText, nullptr);
    CloseServiceHandle(handle);
  }
  // The manager is closed after the service handle, whether or not the service opened.
  CloseServiceHandle(manager);
  return ok;
}

bool NetAdminControl::GrantUserRight(std::string_view server, std::string_view account, std::string_view right) {
  // Right names are matched without regard to case.
  if (std::none_of(std::begin(kKnownRights), std::end(kKnownRights),
                   [&](const char* r) { return EqualsNoCase(r, right); }))
    return false;
  std::string computer;
  // A domain name here means its primary controller.
  if (!ResolveComputerOrDomain(server, &computer)) return false;
  std::vector<std::uint8_t> sid;
  std::string sidText;
  if (!LookupAccountName(computer, account, &sid, nullptr, nullptr) || !ConvertSidToStringSid(sid, &sidText))
    return false;
  std::string rightName;
  // Takes the canonical spelling from the table, so the INI key is the same whatever case was
  // passed.
  for (const char* r : kKnownRights)
    if (EqualsNoCase(r, right)) rightName = r;
  std::vector<std::string> holders = AccountsWithRight(computer, rightName);
  // An account that already holds the right counts as success without a write.
  if (std::find(holders.begin(), holders.end(), sidText) != holders.end()) return true;
  holders.push_back(sidText);
  std::string joined;
  // Rewrites the whole list as comma-joined SID strings.
  for (const auto& h : holders) joined += (joined.empty() ? "" : ",") + h;
  return WritePrivateProfileString("UserRights", rightName.c_str(), joined.c_str(), PolicyFile(computer));
}

std::vector<std::string> NetAdminControl::AccountsWithRight(std::string_view computer, std::string_view right) {
  std::string name;
  // An unresolvable computer or a missing value gives an empty list.
  if (!ResolveServerName(computer, &name)) return {};
  auto value = ReadProfileValue(PolicyFile(name), "UserRights", right);
  return value ? SplitList(*value) : std::vector<std::string>{};
}

bool NetAdminControl::SetAuditPolicy(std::string_view target, bool auditingOn, const std::array<std::int32_t, 3>& words,
                                     bool win2000OrLater) {
  std::string computer;
  if (!ResolveServerName(target, &computer)) return false;
  // Nine categories from Windows 2000 on, seven before.
  int categories = win2000OrLater ? 9 : 7;
  std::array<int, 9> bytes{};
  for (int i = 0; i < categories; ++i) {
    // Byte i sits in words[i / 4] at bits 8*(i % 4): category 5 is byte 1 of words[1]. Any byte
    // above 7 rejects the call before anything is written.
    bytes[i] = (static_cast<std::uint32_t>(words[i / 4]) >> (8 * (i % 4))) & 0xFF;
    if (bytes[i] > 7) return false;
  }
  std::filesystem::path file = PolicyFile(computer);
  for (int i = 0; i < categories; ++i) {
    // Zero leaves that category as it already is in the file.
    if (bytes[i] == 0) continue;
    // The category audits exactly what its byte names; 4 alone names nothing.
    std::string value = std::to_string(bytes[i] & 3);
    // Only the low two bits are stored: 5 is saved as 1 and 4 as 0.
    if (!WritePrivateProfileString("AuditPolicy", kAuditCategories[i], value.c_str(), file)) return false;
  }
  // The mode is written last, once every category has been written.
  return WritePrivateProfileString("AuditPolicy", "AuditingMode", auditingOn ? "1" : "0", file);
}

bool NetAdminControl::GetAuditPolicy(std::string_view target, bool* auditingOn, std::array<std::int32_t, 3>* words) {
  std::string computer;
  if (!ResolveServerName(target, &computer)) return false;
  std::filesystem::path file = PolicyFile(computer);
  std::array<std::uint32_t, 3> out{};
  // Always reads all nine categories, whatever the target's version.
  for (int i = 0; i < 9; ++i) {
    std::uint32_t b = GetPrivateProfileInt("AuditPolicy", kAuditCategories[i], 0, file) & 3;
    // A category with no bits is reported as 4: Logon 3 with every other category 0 gives words[0]
    // = 0x04040304.
    if (b == 0) b = 4;
    out[i / 4] |= b << (8 * (i % 4));
  }
  *auditingOn = GetPrivateProfileInt("AuditPolicy", "AuditingMode", 0, file) != 0;
  for (int i = 0; i < 3; ++i) (*words)[i] = static_cast<std::int32_t>(out[i]);
  return true;
}

bool NetAdminControl::GetVersion(std::string_view computer, std::int32_t* major, std::int32_t* minor) {
  ServerInfo101 info;
  // A major version of 0 counts as failure.
  if (NetServerGetInfo(computer, 101, &info) != NERR_Success || info.version_major == 0) return false;
  *major = static_cast<std::int32_t>(info.version_major);
  *minor = static_cast<std::int32_t>(info.version_minor);
  return true;
}

bool NetAdminControl::HasNoLocalAccounts(std::string_view computer, std::string_view accountName, bool* answer) {
  std::string name;
  bool result = false;
  if (ResolveServerName(computer, &name)) {
    auto domain = DomainOfComputer(name);
    // The account is looked up by name in the computer's domain; with no domain or no such account
    // the answer is false.
    const DirectoryAccount* account = domain ? domain->FindAccountByName(accountName) : nullptr;
    // A controller's machine account carries the server-trust bit, whatever else is set.
    result = account && account->IsDomainController();
  }
  *answer = result;
  return result;
}

}  // namespace platform
