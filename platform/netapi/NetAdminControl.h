// Our network-administration control: the operations that the configuration program,
// the scanning engine and the service ask of the outside control known by the ProgID
// "VBNETAPILib.VBNetAPI". Each operation answers from the site: server lists and
// versions from the computers' folders and registries, accounts from host.ini and the
// directory, audit policy and user rights from each computer's policy.ini, service logon
// accounts through the service registration. A password is never stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NetAdminControl {
 public:
  // Enumerations deliver one name per call: first = 1 starts over, 0 continues. The
  // answer is true while further names follow; the last name comes with false, and a
  // first call that finds nothing gives false with an empty name.

  /// The user accounts of server ("\\NAME" or "NAME"): a domain controller lists its
  /// domain's users, any other computer its local users.
  bool EnumServerUsers(std::string_view server, std::string* name, std::int32_t first);
  /// The computers of domain (empty: this computer's) whose server type has any of
  /// serverType's bits (4096 all NT computers, 8 the primary controller), in name order.
  bool EnumServers(std::string_view domain, std::string* name, std::int32_t serverType, std::int32_t first);
  /// The domains that server's domain trusts directly. Each name is delivered with one
  /// terminating NUL character after it, which callers drop.
  bool EnumTrustedDomains(std::string_view server, std::string* name, std::int32_t first);

  /// "DOMAIN\name" (or the name alone for SIDs without a domain) of the SID S-1-<authority>
  /// -<sub 1>...-<sub count> as computer resolves it; subauthorities are the 32-bit
  /// patterns of the given signed values. False for count outside 0 to 8 and for a SID
  /// that nobody maps.
  bool LookupSidName(std::string_view computer, std::string* account, std::int32_t authority, std::int32_t count,
                     const std::array<std::int32_t, 8>& subAuthorities);

  /// Makes service on server run under account: the account must be known there; the
  /// password goes to the service manager and nowhere else.
  bool SetServiceLogon(std::string_view server, std::string_view service, std::string_view account,
                       std::string_view password);
  /// Grants a user right or privilege ("SeServiceLogonRight", "SeTcbPrivilege", ...) to
  /// account on server (a computer, or a domain whose primary controller is meant);
  /// recorded by SID in the computer's policy.ini [UserRights].
  bool GrantUserRight(std::string_view server, std::string_view account, std::string_view right);

  /// Writes the audit policy of target: three words carrying one byte per category
  /// (category i in word i / 4, byte i % 4): 0 leaves a category as it is, 4 audits nothing,
  /// 1 successes only, 2 failures only, 3 both (4 beside 1 or 2 changes nothing). Categories 7 and 8 only
  /// when win2000OrLater. False, writing nothing, for an unreachable target or a byte
  /// above 7.
  bool SetAuditPolicy(std::string_view target, bool auditingOn, const std::array<std::int32_t, 3>& words,
                      bool win2000OrLater);
  /// Reads it back in the same packing: 1, 2 or 3 for an audited category, 4 for one that
  /// audits nothing. A computer without a stored policy audits nothing, with auditing off.
  bool GetAuditPolicy(std::string_view target, bool* auditingOn, std::array<std::int32_t, 3>* words);

  /// The Windows version of computer from its registry (CurrentVersion "5.2" gives 5 and
  /// 2); false, leaving both untouched, when it is unreachable or records no version.
  bool GetVersion(std::string_view computer, std::int32_t* major, std::int32_t* minor);

  /// True when computer keeps no local accounts of its own: its machine account
  /// accountName ("NAME$") in its domain is a domain controller's (server-trust bit).
  bool HasNoLocalAccounts(std::string_view computer, std::string_view accountName, bool* answer);

  /// The audit categories in packing order, as policy.ini names them.
  static const std::array<const char*, 9>& AuditCategoryNames();
  /// The SIDs granted right on computer, as recorded.
  static std::vector<std::string> AccountsWithRight(std::string_view computer, std::string_view right);

 private:
  struct Enumeration {
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  static bool Deliver(Enumeration* e, std::string* name);

  Enumeration users_;
  Enumeration servers_;
  Enumeration trusts_;
};

}  // namespace platform
