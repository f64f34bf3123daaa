// Domains and computers of the network as the configuration program lists them: the
// default domain and its trusts, the domains with registered logs, domain
// controllers, the computers of a domain from the source the settings name, and the
// questions asked of one remote computer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Com.h"

namespace vardel {

/// Lets the window process pending events between network calls; may be empty.
using PumpEvents = std::function<void()>;

/// The settings' DefaultDomain.
std::string DefaultDomainSetting();

/// The entries of a domain list's first part, in the order of adding: on a Windows
/// 2000 or later host (IsWin2000Host) the primary domain of the default domain's
/// controller and the domains that domain trusts directly, through DomainApi; before,
/// DefaultDomain and the trusts that NetApiControl lists for its controller. A call
/// that fails ends the list with the entries found so far.
std::vector<std::string> TrustingDomainEntries(const PumpEvents& pump = {});

/// The distinct Domain values of RegisteredServers in upper case, as far as they could
/// be read.
std::vector<std::string> DatabaseDomains();

/// The name of a domain controller of domain, without "\\"; empty when none is found;
/// nullopt when the call itself failed (no directory object or network control).
std::optional<std::string> GetFlatDCName(std::string_view domain);
/// "\\" followed by the name of a domain controller of domain; empty when none is
/// found or a call failed.
std::string GetDCName(std::string_view domain);

/// DsGetFlatDCName for the local computer through a new directory object (ProgID
/// "QUILLNET.Quillnet"): "\\" and a controller's flat name; empty when none is found
/// or the object cannot be created.
std::string NewObjectFlatDCName(std::string_view domain);
/// The NetBIOS name of server's primary domain (server "" asks for the local
/// computer's) through a new directory object; empty when none is delivered.
std::string NewObjectPrimaryDomain(std::string_view server);

/// One computer a computer list receives.
struct ComputerRow {
  std::string name;
  bool tickable = true;  ///< ticked when the caller asks for ticks
};

/// The computers of domain from the source that ComputerEnum names: 0 (or absent) the
/// browse list, 1 every computer account of the domain (listAll false leaves out the
/// accounts whose UserFlags are 8192 or more), 2 the computers below OUPath. A name
/// comes once. When no source gives a name, the local computer is the only row and is
/// not tickable; when the browse list reports no computer at all it is the only row
/// and tickable.
std::vector<ComputerRow> EnumerateComputerRows(std::string_view domain, bool listAll, const PumpEvents& pump = {});

/// The major Windows version of computer as the network-administration control netApi
/// reads it; 0 when the control is missing or cannot tell. The one version query of
/// the program: every window and run that must know a computer's Windows asks here.
std::int32_t TargetMajorVersion(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view computer);

/// True when computer's major Windows version, as NetApiControl reads it, is 5 or
/// later; false when it is older or cannot be read.
bool IsRemoteWin2000OrLater(std::string_view computer);

/// True when computer's registry holds a non-empty value "File" under
/// "System\CurrentControlSet\Services\Eventlog\<logName>".
bool RemoteLogExists(std::string_view computer, std::string_view logName);

}  // namespace vardel
