// Domain lists, domain controllers and computer enumeration through the directory
// object, the network-administration control and the directory providers.
#include "admin/core/Domains.h"

#include <algorithm>
#include <span>

#include "admin/core/AdsiQueries.h"
#include "admin/core/ComputerNames.h"
#include "admin/core/modMain.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

using platform::Variant;

// Members of the directory object.
constexpr platform::DISPID kDsGetFlatDCName = 1;
constexpr platform::DISPID kDsGetNumberOfTrusts = 4;
constexpr platform::DISPID kDsGetDomainTrustInfo = 5;
// Members of the network-administration control.
constexpr platform::DISPID kEnumServers = 9;
constexpr platform::DISPID kEnumTrustedDomains = 15;
constexpr platform::DISPID kGetVersion = 73;

// Server-type bits and trust flags the lists ask for.
constexpr std::int32_t kAllNtComputers = 4096;
// This has the same value as kPrimaryDomain but feeds a different argument: this one is a
// server-type bit for EnumServers, while kPrimaryDomain is a trust flag for the directory object.
constexpr std::int32_t kDomainControllers = 8;
constexpr std::int32_t kPrimaryDomain = 8;
constexpr std::int32_t kDirectOutbound = 2;

// A null object yields false without any call being made. A result is only meaningful when this
// returns true.
bool Call(const platform::ComPtr<platform::IDispatch>& object, platform::DISPID id, std::span<const Variant> args,
          Variant* result) {
  if (!object) return false;
  return platform::SUCCEEDED(object->Invoke(id, platform::DISPATCH_METHOD, args, result));
}

// One name of the control's server enumeration; nullopt when the call failed.
struct Delivered {
  // more tells whether the control has further names after the one delivered.
  bool more = false;
  std::string name;
};
// The control writes the delivered name into the by-reference argument name, and the call's result
// into more. A failed call, or a value that cannot be converted, gives nullopt. first is 1 to
// start an enumeration and 0 to continue it.
std::optional<Delivered> EnumServers(std::string_view domain, std::int32_t serverType, std::int32_t first) {
  Variant domainText{std::string(domain)}, name{std::string()}, result;
  const Variant args[] = {Variant::Ref(domainText), Variant::Ref(name), Variant(serverType), Variant(first)};
  if (!Call(NetApiControl, kEnumServers, args, &result)) return std::nullopt;
  Delivered d;
  if (platform::FAILED(result.Get(d.more)) || platform::FAILED(name.Get(d.name))) return std::nullopt;
  return d;
}

std::optional<Delivered> EnumTrustedDomains(std::string_view server, std::int32_t first) {
  Variant serverText{std::string(server)}, name{std::string()}, result;
  const Variant args[] = {Variant::Ref(serverText), Variant::Ref(name), Variant(first)};
  if (!Call(NetApiControl, kEnumTrustedDomains, args, &result)) return std::nullopt;
  Delivered d;
  if (platform::FAILED(result.Get(d.more)) || platform::FAILED(name.Get(d.name))) return std::nullopt;
  return d;
}

// The name comes back as the object gives it, possibly with a leading "\\". GetFlatDCName strips
// it, while GetDCName returns it as given.
std::optional<std::string> DsFlatDCName(const platform::ComPtr<platform::IDispatch>& object,
                                        std::string_view domain) {
  Variant result;
  const Variant args[] = {Variant(std::string()), Variant(std::string(domain))};
  std::string name;
  if (!Call(object, kDsGetFlatDCName, args, &result) || platform::FAILED(result.Get(name))) return std::nullopt;
  return name;
}

// Only the NetBIOS out-argument is read. The DNS name, the type and the attributes are filled in
// by the call but ignored.
std::optional<std::string> DsTrustNetbiosName(const platform::ComPtr<platform::IDispatch>& object,
                                              std::string_view server, std::int32_t flags, std::int32_t index) {
  Variant netbios{std::string()}, dns{std::string()}, type{std::int32_t{0}}, attributes{std::int32_t{0}}, result;
  const Variant args[] = {Variant(std::string(server)), Variant(flags),           Variant(index),
                          Variant::Ref(netbios),        Variant::Ref(dns),        Variant::Ref(type),
                          Variant::Ref(attributes)};
  std::string name;
  if (!Call(object, kDsGetDomainTrustInfo, args, &result) || platform::FAILED(netbios.Get(name)))
    return std::nullopt;
  return name;
}

// Unlike the two helpers above, this always asks the shared DomainApi object.
std::optional<std::int32_t> DsNumberOfTrusts(std::string_view server, std::int32_t flags) {
  Variant result;
  const Variant args[] = {Variant(std::string(server)), Variant(flags)};
  std::int32_t count = 0;
  if (!Call(DomainApi, kDsGetNumberOfTrusts, args, &result) || platform::FAILED(result.Get(count)))
    return std::nullopt;
  return count;
}

void Pump(const PumpEvents& pump) {
  if (pump) pump();
}

// A failed CreateObject leaves object null. Call then returns false, and callers fall back to an
// empty string.
platform::ComPtr<platform::IDispatch> NewDirectoryObject() {
  platform::ComPtr<platform::IDispatch> object;
  (void)platform::CreateObject("QUILLNET.Quillnet", &object);
  return object;
}

std::string LocalName() { return StripBackslashes(LocalComputerName()); }

}  // namespace

std::string DefaultDomainSetting() { return Settings(RegistryAccess).Text("DefaultDomain"); }

// On Windows 2000 or later the primary domain comes first, followed by outbound trusts 1 to count.
// On older hosts the default domain comes first, followed by the trusted domains of its first
// controller. On both paths any failing lookup returns the names gathered so far.
std::vector<std::string> TrustingDomainEntries(const PumpEvents& pump) {
  const std::string defaultDomain = DefaultDomainSetting();
  std::vector<std::string> entries;
  if (IsWin2000Host) {
    std::string server = GetDCName(defaultDomain);
    // DsFlatDCName may give the name with or without "\\". The prefix is added only when it is
    // missing.
    if (!server.starts_with("\\\\")) server = "\\\\" + server;
    auto primary = DsTrustNetbiosName(DomainApi, server, kPrimaryDomain, 1);
    if (!primary) return entries;
    entries.push_back(*primary);
    auto count = DsNumberOfTrusts(server, kDirectOutbound);
    if (!count) return entries;
    for (std::int32_t i = 1; i <= *count; ++i) {
      auto trusted = DsTrustNetbiosName(DomainApi, server, kDirectOutbound, i);
      if (!trusted) return entries;
      entries.push_back(*trusted);
    }
    return entries;
  }
  entries.push_back(defaultDomain);
  auto controller = EnumServers(defaultDomain, kDomainControllers, 1);
  // When the controller cannot be found only the default domain is listed.
  if (!controller || (controller->name.empty() && !controller->more)) return entries;
  // The first call names the controller with "\\", each further call as the control
  // delivered it.
  auto trust = EnumTrustedDomains("\\\\" + controller->name, 1);
  while (trust) {
    // Each name ends in one character that is not part of it.
    if (!trust->name.empty()) entries.push_back(trust->name.substr(0, trust->name.size() - 1));
    if (!trust->more) break;
    Pump(pump);
    trust = EnumTrustedDomains(controller->name, 0);
  }
  return entries;
}

// The result is empty when the connection or the shared recordset is missing. Domains are
// upper-cased and listed once each, in the order they first appear. A failing read or move stops
// the loop with the domains read so far, and the recordset is closed on every path after Open.
std::vector<std::string> DatabaseDomains() {
  std::vector<std::string> domains;
  if (!ConfigConnection || !SharedRecordset) return domains;
  if (platform::FAILED(SharedRecordset->Open("SELECT DISTINCT [Domain] FROM RegisteredServers", *ConfigConnection))) {
    SharedRecordset->Close();
    return domains;
  }
  while (!SharedRecordset->IsEOF()) {
    platform::ado::Value value;
    if (platform::FAILED(SharedRecordset->GetField("Domain", value))) break;
    std::string domain = platform::ToUpperAscii(NullToEmpty(value));
    if (std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(std::move(domain));
    if (platform::FAILED(SharedRecordset->MoveNext())) break;
  }
  SharedRecordset->Close();
  return domains;
}

// On Windows 2000 or later "\\DC1" becomes "DC1". On older hosts the control's name is returned
// unchanged, possibly empty. nullopt means the lookup itself failed.
std::optional<std::string> GetFlatDCName(std::string_view domain) {
  if (IsWin2000Host) {
    auto name = DsFlatDCName(DomainApi, domain);
    if (name && name->starts_with("\\\\")) name->erase(0, 2);
    return name;
  }
  auto controller = EnumServers(domain, kDomainControllers, 1);
  if (!controller) return std::nullopt;
  return controller->name;
}

// Both paths give an empty string on failure. The older path adds the "\\" itself.
std::string GetDCName(std::string_view domain) {
  if (IsWin2000Host) return DsFlatDCName(DomainApi, domain).value_or(std::string());
  auto controller = EnumServers(domain, kDomainControllers, 1);
  if (!controller || controller->name.empty()) return {};
  return "\\\\" + controller->name;
}

// This uses a freshly created directory object rather than the shared DomainApi. Failure gives an
// empty string.
std::string NewObjectFlatDCName(std::string_view domain) {
  return DsFlatDCName(NewDirectoryObject(), domain).value_or(std::string());
}

std::string NewObjectPrimaryDomain(std::string_view server) {
  return DsTrustNetbiosName(NewDirectoryObject(), server, kPrimaryDomain, 1).value_or(std::string());
}

// The source comes from ComputerEnum, 0 when unset. add drops exact duplicates, compared with
// case. Whenever no rows result, the local computer is listed as a single row that cannot be
// ticked.
std::vector<ComputerRow> EnumerateComputerRows(std::string_view domain, bool listAll, const PumpEvents& pump) {
  Settings settings(RegistryAccess);
  const std::string ouPath = settings.Text("OUPath");
  const std::int32_t source = settings.Number("ComputerEnum").value_or(0);
  std::vector<ComputerRow> rows;
  auto add = [&rows](std::string name, bool tickable) {
    for (const auto& row : rows)
      if (row.name == name) return;
    rows.push_back({std::move(name), tickable});
  };
  switch (source) {
    case 0: {
      // The first call starts the enumeration; every further call continues it.
      Pump(pump);
      auto delivered = EnumServers(domain, kAllNtComputers, 1);
      // A first call that delivers no name and no more adds the local computer, this time
      // tickable.
      if (delivered && delivered->name.empty() && !delivered->more) add(LocalName(), true);
      while (delivered) {
        if (!delivered->name.empty()) add(delivered->name, true);
        if (!delivered->more) break;
        Pump(pump);
        delivered = EnumServers(domain, kAllNtComputers, 0);
      }
      break;
    }
    case 1:
      if (auto names = WinNTComputerNames(domain)) {
        for (const auto& name : *names) {
          if (listAll) {
            add(name, true);
            continue;
          }
          // The account name is the upper-cased computer name with "$" appended. An account whose
          // flags cannot be read stays out. Flags of 4096 pass, since 4096 − 8192 < 0, while 8192
          // or 12288 do not.
          auto flags = WinNTUserFlags(domain, platform::ToUpperAscii(name) + "$");
          // Controllers' accounts (the server-trust bit 8192) and any account with a
          // higher flag bit stay out.
          if (flags && *flags - 8192 < 0) add(name, true);
        }
      }
      break;
    case 2:
      // This is the one command form ExecuteComputerQuery accepts. ouPath is used as the base, and
      // names are upper-cased only on this path.
      if (auto names = ExecuteComputerQuery("<" + ouPath + ">;(objectClass=computer);name;subtree"))
        for (const auto& name : *names) add(platform::ToUpperAscii(name), true);
      break;
    // An unknown source lists nothing, so the fallback row below applies.
    default:
      break;
  }
  if (rows.empty()) rows.push_back({LocalName(), false});
  return rows;
}

std::int32_t TargetMajorVersion(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view computer) {
  Variant name{std::string(computer)}, major{std::int32_t{0}}, minor{std::int32_t{0}}, result;
  const Variant args[] = {Variant::Ref(name), Variant::Ref(major), Variant::Ref(minor)};
  bool ok = false;
  std::int32_t version = 0;
  // 0 stands for every failure: a failed call, a false result, or a major version that is
  // unreadable or negative. A major version of 5 or more counts as Windows 2000 or later.
  if (!Call(netApi, kGetVersion, args, &result) || platform::FAILED(result.Get(ok)) || !ok) return 0;
  if (platform::FAILED(major.Get(version)) || version < 0) return 0;
  return version;
}

bool IsRemoteWin2000OrLater(std::string_view computer) { return TargetMajorVersion(NetApiControl, computer) >= 5; }

bool RemoteLogExists(std::string_view computer, std::string_view logName) {
  std::string server(computer);
  // The log counts as present when its Eventlog key under the remote HKLM has a non-empty "File"
  // value. The key is closed before that value is examined.
  platform::HKEY key = RegistryAccess.OpenRemoteReg(server, platform::HKEY_LOCAL_MACHINE);
  if (!key) return false;
  std::string value = RegistryAccess.GetRemoteKeyValue(
      "System\\CurrentControlSet\\Services\\Eventlog\\" + std::string(logName), "File", key);
  RegistryAccess.CloseKeyHandle(key);
  // A trailing NUL is removed first, so a value made only of a terminator counts as empty.
  if (!value.empty() && value.back() == '\0') value.pop_back();
  return !value.empty();
}

}  // namespace vardel
