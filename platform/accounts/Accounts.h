// Account lookup by security identifier: the well-known SIDs, the local accounts of a
// computer (the [Accounts] section of its host.ini) and the accounts of its domain and
// the domains that domain trusts (the site's directory files).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace platform
