// Account lookup by security identifier: the well-known SIDs, the local accounts of a
// computer (the [Accounts] section of its host.ini) and the accounts of its domain and
// the domains that domain trusts (the site's directory files).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

enum SID_NAME_USE : DWORD {
  SidTypeUser = 1,
  SidTypeGroup = 2,
  SidTypeDomain = 3,
  SidTypeAlias = 4,
  SidTypeWellKnownGroup = 5,
  SidTypeDeletedAccount = 6,
  SidTypeInvalid = 7,
  SidTypeUnknown = 8,
  SidTypeComputer = 9,
  SidTypeLabel = 10,
};

/// As LookupAccountSid: the account name and the name of its domain ("NT AUTHORITY",
/// "BUILTIN", a computer or domain name; empty for Everyone and the other world and
/// creator SIDs). systemName ("\\NAME", "NAME" or empty for this computer) is the
/// computer whose local accounts and domain are searched. False with LastError:
/// ERROR_INVALID_SID for a malformed SID, ERROR_BAD_NETPATH for an unreachable computer,
/// ERROR_NONE_MAPPED (1332) when no account has the SID.
///
/// host.ini of a computer lists its local accounts as "<SID>=<name>" or
/// "<SID>=<name>,<kind>" in [Accounts], kind being User (the default), Group, Alias,
/// WellKnownGroup or Computer.
bool LookupAccountSid(std::string_view systemName, std::span<const std::uint8_t> sid, std::string* name,
                      std::string* referencedDomain, SID_NAME_USE* use);

/// The same for a SID given as text ("S-1-5-18").
bool LookupAccountSidText(std::string_view systemName, std::string_view sid, std::string* name,
                          std::string* referencedDomain, SID_NAME_USE* use);

/// As LookupAccountName: "DOMAIN\\name", ".\\name" (systemName's own account) or a bare
/// name (well-known accounts, then systemName's local accounts, then its domain's). The
/// domain part may be a computer, a directory domain (NetBIOS or DNS name) that is
/// systemName's own or one it trusts, "NT AUTHORITY" or "BUILTIN". False with LastError
/// ERROR_NONE_MAPPED when no account has the name, ERROR_BAD_NETPATH for an unreachable
/// systemName.
bool LookupAccountName(std::string_view systemName, std::string_view accountName, std::vector<std::uint8_t>* sid,
                       std::string* referencedDomain, SID_NAME_USE* use);

struct LocalAccount {
  std::string sid;   // canonical text
  std::string name;
  SID_NAME_USE use = SidTypeUser;
};

/// The local accounts of a computer's host.ini [Accounts] section, in file order;
/// entries whose key is not a SID are skipped. Empty for an unreachable computer.
std::vector<LocalAccount> ReadLocalAccounts(std::string_view computer);

}  // namespace platform
