// The site's directory: one LDIF file per domain under <site>/directory/, holding the
// domain's names, computer, user and group accounts, trusts, sites, subnets and the
// schema GUIDs. The vocabulary is described in README.md beside this header.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/directory/Ldif.h"

namespace platform {

// userAccountControl / UserFlags bits.
inline constexpr DWORD UF_ACCOUNTDISABLE = 0x0002;
inline constexpr DWORD UF_NORMAL_ACCOUNT = 0x0200;
inline constexpr DWORD UF_WORKSTATION_TRUST_ACCOUNT = 0x1000;
inline constexpr DWORD UF_SERVER_TRUST_ACCOUNT = 0x2000;

// Kinds of schema GUIDs, as DsMapSchemaGuids reports them.
inline constexpr DWORD DS_SCHEMA_GUID_NOT_FOUND = 0;
inline constexpr DWORD DS_SCHEMA_GUID_ATTR = 1;
inline constexpr DWORD DS_SCHEMA_GUID_ATTR_SET = 2;
inline constexpr DWORD DS_SCHEMA_GUID_CLASS = 3;
inline constexpr DWORD DS_SCHEMA_GUID_CONTROL_RIGHT = 4;

// Trust directions, types and the attribute bits the layer looks at.
inline constexpr DWORD TRUST_DIRECTION_INBOUND = 1;
inline constexpr DWORD TRUST_DIRECTION_OUTBOUND = 2;
inline constexpr DWORD TRUST_DIRECTION_BIDIRECTIONAL = 3;
inline constexpr DWORD TRUST_TYPE_DOWNLEVEL = 1;
inline constexpr DWORD TRUST_TYPE_UPLEVEL = 2;
inline constexpr DWORD TRUST_TYPE_MIT = 3;
inline constexpr DWORD TRUST_ATTRIBUTE_WITHIN_FOREST = 0x20;

/// A GUID in its Windows memory layout (Data1..Data3 little-endian, Data4 as is).
using GuidBytes = std::array<std::uint8_t, 16>;

/// "bf967aba-0de6-11d0-a285-00aa003049e2", with or without braces, any case.
bool ParseGuidText(std::string_view text, GuidBytes* guid);
/// Lower-case text without braces.
std::string FormatGuidText(const GuidBytes& guid);

enum class DirectoryAccountKind { User, Group, Computer };

struct DirectoryAccount {
  DirectoryAccountKind kind = DirectoryAccountKind::User;
  std::string dn;
  std::string name;            // cn (a computer's name without "$")
  std::string samAccountName;  // a computer's ends in "$"
  std::string sid;             // canonical "S-1-..." text, or empty
  std::string objectGuid;      // GUID text, or empty
  std::string displayName;
  std::string userPrincipalName;
  DWORD userAccountControl = 0;
  std::int32_t groupType = 0;
  // Computers only.
  std::string dnsHostName;
  std::string site;                       // msDS-SiteName
  std::vector<std::string> siteCoverage;  // further sites a controller covers
  std::string operatingSystem;

  /// A domain controller's account carries the server-trust bit; other bits (such as
  /// trusted-for-delegation) do not change that, so the bit is tested, not the value.
  bool IsDomainController() const {
    return kind == DirectoryAccountKind::Computer && (userAccountControl & UF_SERVER_TRUST_ACCOUNT) != 0;
  }
};

struct DirectoryTrust {
  std::string flatName;  // NetBIOS name of the other domain
  std::string dnsName;   // trustPartner
  std::string sid;
  DWORD direction = 0;
  DWORD type = 0;
  DWORD attributes = 0;
};

struct DirectorySite {
  std::string name;
  std::string dn;
};

struct DirectorySubnet {
  std::string prefix;  // "127.0.1.0/24"
  std::string site;    // site name
  std::uint32_t network = 0;
  int bits = 0;
};

struct DirectorySchemaEntry {
  GuidBytes guid{};
  DWORD kind = DS_SCHEMA_GUID_NOT_FOUND;
  std::string displayName;
};

struct DomainDirectory {
  std::filesystem::path file;
  std::string dn;           // DC=corp,DC=example,DC=com
  std::string netbiosName;  // CORP
  std::string dnsName;      // corp.example.com
  std::string sid;
  std::string guid;
  std::vector<DirectoryAccount> accounts;  // users, groups and computers in file order
  std::vector<DirectoryTrust> trusts;
  std::vector<DirectorySite> sites;
  std::vector<DirectorySubnet> subnets;
  std::vector<DirectorySchemaEntry> schema;

  /// The computer account named name: its cn, its sAMAccountName with or without "$",
  /// its dNSHostName or that name's first label; no case. Null when none.
  const DirectoryAccount* FindComputer(std::string_view name) const;
  /// Computer accounts whose server-trust bit is set, in file order.
  std::vector<const DirectoryAccount*> DomainControllers() const;
  const DirectoryAccount* FindAccountBySid(std::string_view sid) const;
  /// By sAMAccountName (no case).
  const DirectoryAccount* FindAccountByName(std::string_view samAccountName) const;
  const DirectorySite* FindSite(std::string_view name) const;
  /// The site whose subnet holds the IPv4 address (longest prefix), or empty.
  std::string SiteOfAddress(std::string_view address) const;
  /// True when name is this domain's NetBIOS or DNS name (no case, a trailing "." allowed).
  bool IsNamed(std::string_view name) const;
};

/// Builds a domain from the entries of its file. False with the line of the first
/// problem (an entry without a required attribute, a number or SID that does not parse,
/// no or two domain entries).
bool BuildDomainDirectory(const std::vector<LdifEntry>& entries, DomainDirectory* domain,
                          LdifError* error);
/// ParseLdif, then BuildDomainDirectory.
bool ParseDomainDirectory(std::string_view text, DomainDirectory* domain, LdifError* error);

/// <site>/directory
std::filesystem::path DirectoryFolder();

struct DirectoryProblem {
  std::filesystem::path file;
  int line = 0;
  std::string message;
};

/// Every domain of the site that loads, in file-name order. A file is read again when it
/// changes; a file that does not parse is left out and reported in problems, and the
/// other domains keep working. Two files of one domain: the first wins, the second is a
/// problem.
std::vector<std::shared_ptr<const DomainDirectory>> LoadDirectory(
    std::vector<DirectoryProblem>* problems = nullptr);

/// The domain with this NetBIOS or DNS name (no case), or null.
std::shared_ptr<const DomainDirectory> FindDomain(std::string_view name);

/// The domain that holds a computer account of that name (first in file order), or null.
std::shared_ptr<const DomainDirectory> FindDomainOfComputerAccount(std::string_view computer);

/// The domain a computer belongs to: the Domain of its host.ini when the directory knows
/// that domain, else the domain that holds its computer account; null when neither.
std::shared_ptr<const DomainDirectory> DomainOfComputer(std::string_view computer);

/// The DNS name of a distinguished name's DC= components ("DC=corp,DC=example" gives
/// "corp.example"); empty when it has none.
std::string DnToDnsName(std::string_view dn);
/// The components of a distinguished name, outermost last: {"CN","Users"}, ...
/// Escaped commas ("\,") stay inside their value.
std::vector<std::pair<std::string, std::string>> SplitDn(std::string_view dn);
/// "corp.example.com/Users/John Smith" for CN=John Smith,CN=Users,DC=corp,...
std::string DnToCanonicalName(std::string_view dn);

}  // namespace platform
