// The directory-service calls over the site's directory: domain controller location,
// binding, name cracking, trusts, schema GUID names, replication requests and sites.
// Results are returned in owned C++ values, so no buffer-free calls exist.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/directory/Directory.h"

namespace platform {

// DsGetDcName flags (requests).
inline constexpr DWORD DS_FORCE_REDISCOVERY = 0x00000001;
inline constexpr DWORD DS_DIRECTORY_SERVICE_REQUIRED = 0x00000010;
inline constexpr DWORD DS_GC_SERVER_REQUIRED = 0x00000040;
inline constexpr DWORD DS_PDC_REQUIRED = 0x00000080;
inline constexpr DWORD DS_IS_FLAT_NAME = 0x00010000;
inline constexpr DWORD DS_IS_DNS_NAME = 0x00020000;
inline constexpr DWORD DS_RETURN_DNS_NAME = 0x40000000;
inline constexpr DWORD DS_RETURN_FLAT_NAME = 0x80000000;

// DomainControllerInfo::Flags (answers).
inline constexpr DWORD DS_PDC_FLAG = 0x00000001;
inline constexpr DWORD DS_DS_FLAG = 0x00000010;
inline constexpr DWORD DS_LDAP_FLAG = 0x00000008;
inline constexpr DWORD DS_KDC_FLAG = 0x00000020;
inline constexpr DWORD DS_TIMESERV_FLAG = 0x00000040;
inline constexpr DWORD DS_CLOSEST_FLAG = 0x00000080;
inline constexpr DWORD DS_WRITABLE_FLAG = 0x00000100;
inline constexpr DWORD DS_DNS_CONTROLLER_FLAG = 0x20000000;
inline constexpr DWORD DS_DNS_DOMAIN_FLAG = 0x40000000;
inline constexpr DWORD DS_DNS_FOREST_FLAG = 0x80000000;

inline constexpr DWORD DS_INET_ADDRESS = 1;
inline constexpr DWORD DS_NETBIOS_ADDRESS = 2;

struct DomainControllerInfo {
  std::string DomainControllerName;     // "\\DC1" or "\\dc1.corp.example.com"
  std::string DomainControllerAddress;  // "\\127.0.1.10", or "\\DC1" without an address
  DWORD DomainControllerAddressType = 0;
  std::string DomainGuid;
  std::string DomainName;               // "CORP" or "corp.example.com"
  std::string DnsForestName;
  DWORD Flags = 0;
  std::string DcSiteName;
  std::string ClientSiteName;
};

/// As DsGetDcName: a reachable controller (one whose computer folder exists) of
/// domainName, or of computerName's own domain when domainName is empty, preferring one
/// in siteName or else in the asking computer's site. The first controller of the file
/// is the PDC. Names come back in DNS form unless DS_RETURN_FLAT_NAME is given.
/// Errors: ERROR_INVALID_FLAGS (both return forms), ERROR_BAD_NETPATH (computerName
/// unreachable), ERROR_NO_SUCH_DOMAIN (unknown domain, or no reachable controller).
DWORD DsGetDcName(std::string_view computerName, std::string_view domainName, const GuidBytes* domainGuid,
                  std::string_view siteName, DWORD flags, DomainControllerInfo* info);

/// A binding to one controller's directory.
struct DsBinding;
using DsHandle = DsBinding*;

/// As DsBind: to domainControllerName ("\\DC1", "DC1", "dc1.corp.example.com"), or to a
/// controller of dnsDomainName, or of this computer's domain when both are empty.
/// RPC_S_SERVER_UNAVAILABLE when the named computer is not a reachable controller.
DWORD DsBind(std::string_view domainControllerName, std::string_view dnsDomainName, DsHandle* handle);
/// As DsUnBind: releases the binding and clears *handle.
DWORD DsUnBind(DsHandle* handle);

// Name formats and per-name statuses of DsCrackNames.
inline constexpr DWORD DS_UNKNOWN_NAME = 0;
inline constexpr DWORD DS_FQDN_1779_NAME = 1;
inline constexpr DWORD DS_NT4_ACCOUNT_NAME = 2;
inline constexpr DWORD DS_DISPLAY_NAME = 3;
inline constexpr DWORD DS_UNIQUE_ID_NAME = 6;
inline constexpr DWORD DS_CANONICAL_NAME = 7;
inline constexpr DWORD DS_USER_PRINCIPAL_NAME = 8;
inline constexpr DWORD DS_CANONICAL_NAME_EX = 9;
inline constexpr DWORD DS_SERVICE_PRINCIPAL_NAME = 10;
inline constexpr DWORD DS_SID_OR_SID_HISTORY_NAME = 11;
inline constexpr DWORD DS_DNS_DOMAIN_NAME = 12;

inline constexpr DWORD DS_NAME_NO_FLAGS = 0;
inline constexpr DWORD DS_NAME_NO_ERROR = 0;
inline constexpr DWORD DS_NAME_ERROR_RESOLVING = 1;
inline constexpr DWORD DS_NAME_ERROR_NOT_FOUND = 2;
inline constexpr DWORD DS_NAME_ERROR_NOT_UNIQUE = 3;
inline constexpr DWORD DS_NAME_ERROR_NO_MAPPING = 4;
inline constexpr DWORD DS_NAME_ERROR_DOMAIN_ONLY = 5;

struct DsNameResultItem {
  DWORD status = DS_NAME_ERROR_RESOLVING;
  std::string domain;  // DNS name of the object's domain
  std::string name;    // empty unless status is DS_NAME_NO_ERROR
};

/// As DsCrackNames: one result item per name, in order. Offered formats 0 (any), 1, 2, 3,
/// 6, 7, 8, 11; desired formats 1, 2, 3, 6, 7, 8, 9, 12. A name of a domain other than
/// the bound one gives DS_NAME_ERROR_DOMAIN_ONLY with that domain. The call fails with
/// ERROR_INVALID_PARAMETER for a null handle or a desired format it cannot produce.
DWORD DsCrackNames(DsHandle handle, DWORD flags, DWORD formatOffered, DWORD formatDesired,
                   std::span<const std::string> names, std::vector<DsNameResultItem>* items);

// Trust selection flags and the flags of each answer.
inline constexpr DWORD DS_DOMAIN_IN_FOREST = 0x0001;
inline constexpr DWORD DS_DOMAIN_DIRECT_OUTBOUND = 0x0002;
inline constexpr DWORD DS_DOMAIN_TREE_ROOT = 0x0004;
inline constexpr DWORD DS_DOMAIN_PRIMARY = 0x0008;
inline constexpr DWORD DS_DOMAIN_NATIVE_MODE = 0x0010;
inline constexpr DWORD DS_DOMAIN_DIRECT_INBOUND = 0x0020;
inline constexpr DWORD DS_DOMAIN_VALID_FLAGS = 0x003F;

struct DsDomainTrust {
  std::string NetbiosDomainName;
  std::string DnsDomainName;
  DWORD Flags = 0;
  DWORD ParentIndex = 0;
  DWORD TrustType = 0;
  DWORD TrustAttributes = 0;
  std::string DomainSid;
  std::string DomainGuid;
};

/// As DsEnumerateDomainTrusts: the domains of serverName's domain that match flags: the
/// domain itself (primary, tree root, in forest, native mode; up-level trust type, no
/// attributes) first, then its trusts in file order (direct outbound / inbound by
/// direction, in forest by TRUST_ATTRIBUTE_WITHIN_FOREST). ERROR_INVALID_FLAGS for 0 or
/// unknown bits, ERROR_BAD_NETPATH for an unreachable server, ERROR_NO_SUCH_DOMAIN when
/// the server's domain is not in the directory.
DWORD DsEnumerateDomainTrusts(std::string_view serverName, DWORD flags, std::vector<DsDomainTrust>* domains);

struct DsSchemaGuidMap {
  GuidBytes guid{};
  DWORD guidType = DS_SCHEMA_GUID_NOT_FOUND;
  std::string displayName;  // empty when not found
};

/// As DsMapSchemaGuids: one entry per GUID, in order; an unknown GUID gives
/// DS_SCHEMA_GUID_NOT_FOUND and no name. ERROR_INVALID_PARAMETER for no GUIDs or a null
/// handle.
DWORD DsMapSchemaGuids(DsHandle handle, std::span<const GuidBytes> guids, std::vector<DsSchemaGuidMap>* map);

// DsReplicaSyncAll flags.
inline constexpr DWORD DS_REPSYNCALL_NO_OPTIONS = 0x0;
inline constexpr DWORD DS_REPSYNCALL_ABORT_IF_SERVER_UNAVAILABLE = 0x1;
inline constexpr DWORD DS_REPSYNCALL_SYNC_ADJACENT_SERVERS_ONLY = 0x2;
inline constexpr DWORD DS_REPSYNCALL_ID_SERVERS_BY_DN = 0x4;
inline constexpr DWORD DS_REPSYNCALL_DO_NOT_SYNC = 0x8;
inline constexpr DWORD DS_REPSYNCALL_SKIP_INITIAL_CHECK = 0x10;
inline constexpr DWORD DS_REPSYNCALL_PUSH_CHANGES_OUTWARD = 0x20;
inline constexpr DWORD DS_REPSYNCALL_CROSS_SITE_BOUNDARIES = 0x40;

/// As DsReplicaSyncAll (without progress callback): records the request as one line
/// "<UTC time> SyncAll <naming context> flags=0x<hex>" in the bound controller's
/// hosts/<DC>/replication.log. The naming context must be the domain's, or its
/// Configuration or Schema partition (ERROR_DS_DRA_BAD_NC otherwise).
DWORD DsReplicaSyncAll(DsHandle handle, std::string_view namingContext, DWORD flags);

/// The replication requests recorded for a controller, oldest first.
std::vector<std::string> ReadReplicationRequests(std::string_view domainController);

/// As DsGetDcSiteCoverage: the sites a controller covers, its own first, then its
/// siteCoverage values. ERROR_BAD_NETPATH for an unreachable server,
/// ERROR_INVALID_DOMAIN_ROLE for a computer that is not a controller.
DWORD DsGetDcSiteCoverage(std::string_view serverName, std::vector<std::string>* sites);

/// As DsGetSiteName: the site of computerName (empty: this computer): its account's
/// msDS-SiteName, else the site of the subnet holding its Address. ERROR_BAD_NETPATH for
/// an unreachable computer, ERROR_NO_SITENAME when it has no site.
DWORD DsGetSiteName(std::string_view computerName, std::string* siteName);

}  // namespace platform
