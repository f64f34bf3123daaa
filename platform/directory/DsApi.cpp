// Directory-service calls answered from the site's directory files.
#include "platform/directory/DsApi.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>

#include "platform/accounts/Sid.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/directory/ServerName.h"
#include "platform/profile/Profile.h"

namespace platform {

// Shared ownership keeps the bound domain object alive for as long as the handle exists, whatever
// other holders do with their copies.
struct DsBinding {
  std::shared_ptr<const DomainDirectory> domain;
  // The controller's cn, stored without leading backslashes by both paths of DsBind.
  // DsReplicaSyncAll uses it for the reachability check and the log path.
  std::string controller;  // computer name of the bound controller
};

namespace {

// The host's "Address" value with surrounding space trimmed; empty text when the host has no such
// value.
std::string AddressOf(const std::string& computer) {
  auto address = ReadHostValue(computer, "Address");
  return address ? std::string(Trim(*address)) : std::string();
}

// The site of a computer known to be in domain.
std::string SiteOf(const DomainDirectory& domain, const std::string& computer) {
  // The account's own msDS-SiteName wins. A computer with no account in this domain, or one whose
  // account has no site, falls back to the subnet that holds its Address.
  if (const DirectoryAccount* account = domain.FindComputer(computer); account && !account->site.empty())
    return account->site;
  return domain.SiteOfAddress(AddressOf(computer));
}

std::string ControllerDnsName(const DomainDirectory& domain, const DirectoryAccount& dc) {
  // A controller without dNSHostName gets its lower-cased cn joined to the domain's DNS name: DC1
  // in corp.example.com gives "dc1.corp.example.com".
  if (!dc.dnsHostName.empty()) return dc.dnsHostName;
  return ToLowerAscii(dc.name) + "." + domain.dnsName;
}

}  // namespace

DWORD DsGetDcName(std::string_view computerName, std::string_view domainName, const GuidBytes* domainGuid,
                  std::string_view siteName, DWORD flags, DomainControllerInfo* info) {
  // Contradictory pairs of flags are rejected before any name is resolved or any file is
  // consulted.
  if ((flags & DS_RETURN_DNS_NAME) && (flags & DS_RETURN_FLAT_NAME)) return ERROR_INVALID_FLAGS;
  if ((flags & DS_IS_DNS_NAME) && (flags & DS_IS_FLAT_NAME)) return ERROR_INVALID_FLAGS;
  std::string asker;
  if (!ResolveServerName(computerName, &asker)) return ERROR_BAD_NETPATH;

  std::shared_ptr<const DomainDirectory> domain;
  if (domainName.empty()) {
    // With no domain name, the asking computer's own domain is located, by host.ini first and then
    // by computer account.
    domain = DomainOfComputer(asker);
  } else {
    domain = FindDomain(domainName);
    // The trailing dot is stripped only for the form checks that follow. For example, "CORP" with
    // DS_IS_DNS_NAME does not equal "corp.example.com", so the domain is dropped.
    std::string_view wanted = domainName;
    if (!wanted.empty() && wanted.back() == '.') wanted.remove_suffix(1);
    if (domain && (flags & DS_IS_FLAT_NAME) && !EqualsNoCase(wanted, domain->netbiosName)) domain = nullptr;
    if (domain && (flags & DS_IS_DNS_NAME) && !EqualsNoCase(wanted, domain->dnsName)) domain = nullptr;
  }
  // The GUID is consulted only when lookup by name failed. The loop does not stop at a match, so
  // when several domains carry the GUID, the last one in load order wins.
  if (!domain && domainGuid) {
    for (auto& d : LoadDirectory())
      if (d->guid == FormatGuidText(*domainGuid)) domain = d;
  }
  if (!domain) return ERROR_NO_SUCH_DOMAIN;

  std::string clientSite;
  // The client site comes from the asker's own domain, which may differ from the domain being
  // searched.
  if (auto askerDomain = DomainOfComputer(asker)) clientSite = SiteOf(*askerDomain, asker);
  std::string preferredSite = siteName.empty() ? clientSite : std::string(siteName);

  auto controllers = domain->DomainControllers();
  const DirectoryAccount* chosen = nullptr;
  std::string chosenSite;
  // The first reachable controller is taken, and a later one replaces it only if it sits in the
  // preferred site and the current choice does not. Example with preferred site B: DC1(A) is
  // taken, DC2(B) replaces it, and DC3(B) does not replace DC2.
  for (std::size_t i = 0; i < controllers.size(); ++i) {
    const DirectoryAccount* dc = controllers[i];
    // The PDC is the first controller in file order, so only index 0 is tried. If it is
    // unreachable, nothing is chosen and the call returns ERROR_NO_SUCH_DOMAIN.
    if ((flags & DS_PDC_REQUIRED) && i != 0) break;
    // The free FindComputer, not the domain's member, decides reachability; a controller it does
    // not find is skipped.
    if (!FindComputer(dc->name)) continue;  // not reachable
    std::string site = SiteOf(*domain, dc->name);
    bool better = !preferredSite.empty() && !EqualsNoCase(chosenSite, preferredSite) &&
                  EqualsNoCase(site, preferredSite);
    if (!chosen || better) {
      chosen = dc;
      chosenSite = site;
    }
  }
  if (!chosen) return ERROR_NO_SUCH_DOMAIN;

  DomainControllerInfo out;
  bool flat = (flags & DS_RETURN_FLAT_NAME) != 0;
  // The two leading backslashes are part of the name; DsBind strips them with substr(2).
  out.DomainControllerName = "\\\\" + (flat ? chosen->name : ControllerDnsName(*domain, *chosen));
  std::string address = AddressOf(chosen->name);
  // An address from host.ini makes an internet address, and without one the cn is given as a
  // NetBIOS address.
  if (!address.empty()) {
    out.DomainControllerAddress = "\\\\" + address;
    out.DomainControllerAddressType = DS_INET_ADDRESS;
  } else {
    out.DomainControllerAddress = "\\\\" + chosen->name;
    out.DomainControllerAddressType = DS_NETBIOS_ADDRESS;
  }
  out.DomainGuid = domain->guid;
  out.DomainName = flat ? domain->netbiosName : domain->dnsName;
  // The forest name is the domain's own DNS name; no parent domain is consulted.
  out.DnsForestName = domain->dnsName;
  out.Flags = DS_DS_FLAG | DS_LDAP_FLAG | DS_KDC_FLAG | DS_TIMESERV_FLAG | DS_WRITABLE_FLAG;
  // The check compares pointers; controllers cannot be empty here because chosen came from it.
  if (chosen == controllers.front()) out.Flags |= DS_PDC_FLAG;
  // Closeness is judged against the asker's site, not against siteName, so a controller chosen
  // through siteName may lack this flag.
  if (!clientSite.empty() && EqualsNoCase(chosenSite, clientSite)) out.Flags |= DS_CLOSEST_FLAG;
  if (!flat) out.Flags |= DS_DNS_CONTROLLER_FLAG | DS_DNS_DOMAIN_FLAG | DS_DNS_FOREST_FLAG;
  out.DcSiteName = chosenSite;
  out.ClientSiteName = clientSite;
  *info = std::move(out);
  return ERROR_SUCCESS;
}

DWORD DsBind(std::string_view domainControllerName, std::string_view dnsDomainName, DsHandle* handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  *handle = nullptr;
  // The unique_ptr frees the binding on each early return; it is released only on success.
  auto binding = std::make_unique<DsBinding>();
  if (!domainControllerName.empty()) {
    std::string computer;
    if (!ResolveServerName(domainControllerName, &computer)) return RPC_S_SERVER_UNAVAILABLE;
    // The computer must have an account whose server-trust bit is set, looked up in the first
    // domain in file order that holds that account.
    auto domain = FindDomainOfComputerAccount(computer);
    const DirectoryAccount* account = domain ? domain->FindComputer(computer) : nullptr;
    if (!account || !account->IsDomainController()) return RPC_S_SERVER_UNAVAILABLE;
    // dnsDomainName only has to name the controller's domain, in either its NetBIOS or its DNS
    // form.
    if (!dnsDomainName.empty() && !domain->IsNamed(dnsDomainName)) return ERROR_NO_SUCH_DOMAIN;
    binding->domain = domain;
    binding->controller = account->name;
  } else {
    DomainControllerInfo info;
    // With the flat form, DomainName is the NetBIOS name and DomainControllerName is "\\" plus the
    // cn, which matches what the other path stores.
    DWORD status = DsGetDcName({}, dnsDomainName, nullptr, {}, DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_FLAT_NAME, &info);
    if (status != ERROR_SUCCESS) return status;
    // The info carries names, not the domain object, so the domain is looked up again by its
    // NetBIOS name.
    binding->domain = FindDomain(info.DomainName);
    binding->controller = info.DomainControllerName.substr(2);
    if (!binding->domain) return ERROR_NO_SUCH_DOMAIN;
  }
  *handle = binding.release();
  return ERROR_SUCCESS;
}

DWORD DsUnBind(DsHandle* handle) {
  // Because *handle is nulled below, a second call with the same variable returns
  // ERROR_INVALID_PARAMETER rather than deleting twice.
  if (!handle || !*handle) return ERROR_INVALID_PARAMETER;
  delete *handle;
  *handle = nullptr;
  return ERROR_SUCCESS;
}

namespace {

// One object that names can be cracked from and to.
struct CrackObject {
  std::string dn;
  std::string samAccountName;  // empty for the domain itself
  std::string sid;
  std::string guid;
  std::string displayName;
  std::string upn;
  // Only the domain's own entry sets this; it adds the trailing "/" to canonical names and is
  // matched by an NT4 name with an empty account part.
  bool isDomain = false;
};

// The domain object comes first, then the accounts in file order. The domain's entry has empty
// sAMAccountName, display name and UPN.
std::vector<CrackObject> ObjectsOf(const DomainDirectory& d) {
  std::vector<CrackObject> out;
  out.push_back({d.dn, "", d.sid, d.guid, "", "", true});
  for (const auto& a : d.accounts)
    out.push_back({a.dn, a.samAccountName, a.sid, a.objectGuid, a.displayName, a.userPrincipalName, false});
  return out;
}

// Compares component by component, with type and value ignoring case. Two empty DNs are never
// equal, so an empty name never matches a DN.
bool SameDn(std::string_view a, std::string_view b) {
  auto pa = SplitDn(a), pb = SplitDn(b);
  if (pa.size() != pb.size() || pa.empty()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i)
    if (!EqualsNoCase(pa[i].first, pb[i].first) || !EqualsNoCase(pa[i].second, pb[i].second)) return false;
  return true;
}

std::string ImpliedUpn(const DomainDirectory& d, const CrackObject& o) {
  if (!o.upn.empty()) return o.upn;
  return o.samAccountName.empty() ? std::string() : o.samAccountName + "@" + d.dnsName;
}

// Matches of name in format f; *otherDomain names a different known domain that the
// name belongs to.
std::vector<const CrackObject*> Find(const DomainDirectory& d, const std::vector<CrackObject>& objects, DWORD f,
                                     std::string_view name, std::shared_ptr<const DomainDirectory>* otherDomain) {
  std::vector<const CrackObject*> found;
  // Every match is kept in object order, so a name that fits two objects later yields
  // DS_NAME_ERROR_NOT_UNIQUE.
  auto keep = [&](auto&& match) {
    for (const auto& o : objects)
      if (match(o)) found.push_back(&o);
  };
  switch (f) {
    case DS_FQDN_1779_NAME:
      keep([&](const CrackObject& o) { return SameDn(o.dn, name); });
      // When nothing matches and the text looks like a DN, its DC= parts may name another known
      // domain. That domain is reported only if it is not the bound one.
      if (found.empty() && name.find('=') != std::string_view::npos) {
        auto other = FindDomain(DnToDnsName(name));
        if (other && other.get() != &d) *otherDomain = other;
      }
      break;
    case DS_NT4_ACCOUNT_NAME: {
      std::size_t slash = name.find('\\');
      // Text without a backslash matches nothing in this format.
      if (slash == std::string_view::npos) break;
      std::string_view dom = name.substr(0, slash), sam = name.substr(slash + 1);
      // A domain part that is not the bound domain matches nothing here but may record the other
      // domain. "CORP\" with an empty account part matches the domain object itself.
      if (!d.IsNamed(dom)) {
        auto other = FindDomain(dom);
        if (other) *otherDomain = other;
        break;
      }
      keep([&](const CrackObject& o) { return sam.empty() ? o.isDomain : EqualsNoCase(o.samAccountName, sam); });
      break;
    }
    case DS_DISPLAY_NAME:
      // Display names match exactly, with case; objects without one never match.
      keep([&](const CrackObject& o) { return !o.displayName.empty() && o.displayName == name; });
      break;
    case DS_UNIQUE_ID_NAME: {
      // Parsing and reformatting lets braces and case differ, e.g. "{BF967ABA-...}" matches
      // "bf967aba-...". Unparsable text matches nothing.
      GuidBytes g{};
      if (!ParseGuidText(name, &g)) break;
      std::string text = FormatGuidText(g);
      keep([&](const CrackObject& o) { return o.guid == text; });
      break;
    }
    case DS_CANONICAL_NAME:
      // The domain object's canonical name is "corp.example.com/", with the trailing slash.
      keep([&](const CrackObject& o) { return EqualsNoCase(DnToCanonicalName(o.dn) + (o.isDomain ? "/" : ""), name); });
      break;
    case DS_USER_PRINCIPAL_NAME:
      keep([&](const CrackObject& o) {
        std::string upn = ImpliedUpn(d, o);
        return !upn.empty() && EqualsNoCase(upn, name);
      });
      // With no UPN match, the text after the last '@' may name another known domain.
      if (found.empty()) {
        std::size_t at = name.rfind('@');
        if (at != std::string_view::npos) {
          auto other = FindDomain(name.substr(at + 1));
          if (other && other.get() != &d) *otherDomain = other;
        }
      }
      break;
    case DS_SID_OR_SID_HISTORY_NAME: {
      std::string sid = NormalizeSidText(name);
      // When normalization gives empty text, nothing matches.
      keep([&](const CrackObject& o) { return !sid.empty() && o.sid == sid; });
      break;
    }
    default:
      break;
  }
  return found;
}

}  // namespace

DWORD DsCrackNames(DsHandle handle, DWORD flags, DWORD formatOffered, DWORD formatDesired,
                   std::span<const std::string> names, std::vector<DsNameResultItem>* items) {
  // The formats this code can produce; SID and service principal names are absent, so asking for
  // them fails the whole call.
  static constexpr DWORD kDesired[] = {DS_FQDN_1779_NAME, DS_NT4_ACCOUNT_NAME, DS_DISPLAY_NAME,
                                       DS_UNIQUE_ID_NAME, DS_CANONICAL_NAME, DS_USER_PRINCIPAL_NAME,
                                       DS_CANONICAL_NAME_EX, DS_DNS_DOMAIN_NAME};
  if (!handle || !items || std::find(std::begin(kDesired), std::end(kDesired), formatDesired) == std::end(kDesired))
    return ERROR_INVALID_PARAMETER;
  const DomainDirectory& d = *handle->domain;
  // The object list is built once and reused for every name.
  auto objects = ObjectsOf(d);
  items->clear();
  for (const auto& name : names) {
    DsNameResultItem item;
    std::shared_ptr<const DomainDirectory> other;
    std::vector<const CrackObject*> found;
    if (formatOffered == DS_UNKNOWN_NAME) {
      // The first format with any match decides, even when it matches several objects. A domain
      // recorded by an earlier format survives only if no later format matches.
      for (DWORD f : {DS_FQDN_1779_NAME, DS_NT4_ACCOUNT_NAME, DS_USER_PRINCIPAL_NAME, DS_CANONICAL_NAME,
                      DS_SID_OR_SID_HISTORY_NAME, DS_UNIQUE_ID_NAME, DS_DISPLAY_NAME}) {
        found = Find(d, objects, f, name, &other);
        if (!found.empty()) break;
      }
    } else {
      found = Find(d, objects, formatOffered, name, &other);
    }
    if (found.empty()) {
      if (other) {
        item.status = DS_NAME_ERROR_DOMAIN_ONLY;
        item.domain = other->dnsName;
      } else {
        item.status = DS_NAME_ERROR_NOT_FOUND;
      }
    } else if (found.size() > 1) {
      item.status = DS_NAME_ERROR_NOT_UNIQUE;
    } else {
      const CrackObject& o = *found.front();
      item.domain = d.dnsName;
      std::string out;
      switch (formatDesired) {
        case DS_FQDN_1779_NAME: out = o.dn; break;
        // For the domain object this gives "CORP\", since its sAMAccountName is empty.
        case DS_NT4_ACCOUNT_NAME: out = d.netbiosName + "\\" + o.samAccountName; break;
        case DS_DISPLAY_NAME: out = o.displayName; break;
        case DS_UNIQUE_ID_NAME: out = o.guid.empty() ? "" : "{" + o.guid + "}"; break;
        case DS_CANONICAL_NAME: out = DnToCanonicalName(o.dn) + (o.isDomain ? "/" : ""); break;
        case DS_USER_PRINCIPAL_NAME: out = o.upn; break;
        case DS_CANONICAL_NAME_EX: {
          // The last slash becomes a newline: "corp.example.com/Users/John Smith" becomes
          // "corp.example.com/Users\nJohn Smith".
          out = DnToCanonicalName(o.dn) + (o.isDomain ? "/" : "");
          std::size_t slash = out.rfind('/');
          out[slash] = '\n';
          break;
        }
        case DS_DNS_DOMAIN_NAME: out = d.dnsName; break;
      }
      // A found object lacking the requested value (no display name, GUID or stored UPN) gives
      // DS_NAME_ERROR_NO_MAPPING.
      if (out.empty()) {
        item.status = DS_NAME_ERROR_NO_MAPPING;
      } else {
        item.status = DS_NAME_NO_ERROR;
        item.name = std::move(out);
      }
    }
    items->push_back(std::move(item));
  }
  return ERROR_SUCCESS;
}

DWORD DsEnumerateDomainTrusts(std::string_view serverName, DWORD flags, std::vector<DsDomainTrust>* domains) {
  // A null output pointer also yields ERROR_INVALID_FLAGS.
  if (flags == 0 || (flags & ~DS_DOMAIN_VALID_FLAGS) != 0 || !domains) return ERROR_INVALID_FLAGS;
  std::string server;
  if (!ResolveServerName(serverName, &server)) return ERROR_BAD_NETPATH;
  auto domain = DomainOfComputer(server);
  if (!domain) return ERROR_NO_SUCH_DOMAIN;
  std::vector<DsDomainTrust> all;
  DsDomainTrust self;
  self.NetbiosDomainName = domain->netbiosName;
  self.DnsDomainName = domain->dnsName;
  // The domain's own entry carries these four flags, so a request for only direct outbound or
  // inbound trusts leaves it out.
  self.Flags = DS_DOMAIN_PRIMARY | DS_DOMAIN_IN_FOREST | DS_DOMAIN_TREE_ROOT | DS_DOMAIN_NATIVE_MODE;
  self.TrustType = TRUST_TYPE_UPLEVEL;
  self.DomainSid = domain->sid;
  self.DomainGuid = domain->guid;
  all.push_back(std::move(self));
  for (const auto& t : domain->trusts) {
    DsDomainTrust e;
    e.NetbiosDomainName = t.flatName;
    e.DnsDomainName = t.dnsName;
    // A bidirectional trust (3) has both direction bits and so gets both flags.
    if (t.direction & TRUST_DIRECTION_OUTBOUND) e.Flags |= DS_DOMAIN_DIRECT_OUTBOUND;
    if (t.direction & TRUST_DIRECTION_INBOUND) e.Flags |= DS_DOMAIN_DIRECT_INBOUND;
    if (t.attributes & TRUST_ATTRIBUTE_WITHIN_FOREST) e.Flags |= DS_DOMAIN_IN_FOREST;
    e.TrustType = t.type;
    e.TrustAttributes = t.attributes;
    e.DomainSid = t.sid;
    all.push_back(std::move(e));
  }
  domains->clear();
  for (auto& e : all)
    if (e.Flags & flags) domains->push_back(std::move(e));
  return ERROR_SUCCESS;
}

DWORD DsMapSchemaGuids(DsHandle handle, std::span<const GuidBytes> guids, std::vector<DsSchemaGuidMap>* map) {
  if (!handle || guids.empty() || !map) return ERROR_INVALID_PARAMETER;
  map->clear();
  for (const auto& g : guids) {
    DsSchemaGuidMap entry;
    entry.guid = g;
    // A linear search where the first schema entry with identical bytes wins; an unknown GUID
    // keeps the not-found defaults.
    for (const auto& s : handle->domain->schema)
      if (s.guid == g) {
        entry.guidType = s.kind;
        entry.displayName = s.displayName;
        break;
      }
    map->push_back(std::move(entry));
  }
  return ERROR_SUCCESS;
}

namespace {
std::filesystem::path ReplicationLog(std::string_view controller) {
  return ComputerPath(controller) / "replication.log";
}
}  // namespace

DWORD DsReplicaSyncAll(DsHandle handle, std::string_view namingContext, DWORD flags) {
  if (!handle || namingContext.empty()) return ERROR_INVALID_PARAMETER;
  // Texts that end up in a line of the log must stay on that line.
  if (namingContext.find_first_of("\r\n") != std::string_view::npos) return ERROR_DS_DRA_BAD_NC;
  const std::string& root = handle->domain->dn;
  bool known = false;
  // The five accepted contexts, for root DC=corp,DC=example: the root itself, CN=Configuration,
  // CN=Schema,CN=Configuration, DC=DomainDnsZones and DC=ForestDnsZones, each prefixed to the root
  // and compared through SameDn.
  for (const std::string& nc : {root, "CN=Configuration," + root, "CN=Schema,CN=Configuration," + root,
                                "DC=DomainDnsZones," + root, "DC=ForestDnsZones," + root})
    if (SameDn(nc, namingContext)) known = true;
  if (!known) return ERROR_DS_DRA_BAD_NC;
  // A controller that can no longer be found is reported unavailable, and nothing is written.
  auto folder = FindComputer(handle->controller);
  if (!folder) return RPC_S_SERVER_UNAVAILABLE;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r keeps the stamp in UTC, e.g. "2000-01-31T08:05:09Z".
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  char hex[16];
  // Upper-case hex with a "0x" prefix: CROSS_SITE_BOUNDARIES together with
  // ABORT_IF_SERVER_UNAVAILABLE gives "0x41".
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(flags));
  // Append mode keeps earlier lines, so ReadReplicationRequests returns them oldest first.
  std::ofstream out(ReplicationLog(handle->controller), std::ios::app);
  out << stamp << " SyncAll " << namingContext << " flags=" << hex << "\n";
  out.flush();
  // The stream state after flushing covers a failure to open as well as a failure to write; both
  // give ERROR_WRITE_FAULT.
  return out ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

std::vector<std::string> ReadReplicationRequests(std::string_view domainController) {
  std::vector<std::string> lines;
  std::string computer;
  // An unresolvable name gives an empty list, as does a missing log. Blank lines are skipped.
  if (!ResolveServerName(domainController, &computer)) return lines;
  std::ifstream in(ReplicationLog(computer));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

DWORD DsGetDcSiteCoverage(std::string_view serverName, std::vector<std::string>* sites) {
  std::string server;
  if (!ResolveServerName(serverName, &server)) return ERROR_BAD_NETPATH;
  auto domain = FindDomainOfComputerAccount(server);
  const DirectoryAccount* account = domain ? domain->FindComputer(server) : nullptr;
  if (!account || !account->IsDomainController()) return ERROR_INVALID_DOMAIN_ROLE;
  std::vector<std::string> out;
  // Empty sites are dropped, and repeats are dropped ignoring case: own site "Hub" with coverage
  // {"hub","Branch"} gives {"Hub","Branch"}.
  auto add = [&](const std::string& site) {
    if (site.empty()) return;
    for (const auto& s : out)
      if (EqualsNoCase(s, site)) return;
    out.push_back(site);
  };
  add(SiteOf(*domain, server));
  for (const auto& s : account->siteCoverage) add(s);
  *sites = std::move(out);
  return ERROR_SUCCESS;
}

DWORD DsGetSiteName(std::string_view computerName, std::string* siteName) {
  std::string computer;
  if (!ResolveServerName(computerName, &computer)) return ERROR_BAD_NETPATH;
  auto domain = DomainOfComputer(computer);
  std::string site = domain ? SiteOf(*domain, computer) : std::string();
  // This covers both a computer with no known domain and one without a site. *siteName is left
  // unchanged on failure.
  if (site.empty()) return ERROR_NO_SITENAME;
  *siteName = std::move(site);
  return ERROR_SUCCESS;
}

}  // namespace platform
