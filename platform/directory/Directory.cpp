// Domain data from the site's LDIF files, cached and re-read when a file changes.
#include "platform/directory/Directory.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/accounts/Sid.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/profile/Profile.h"

namespace fs = std::filesystem;

namespace platform {

// Accepts 36 characters, or 38 when wrapped in braces, with dashes at offsets 8, 13, 18 and 23 and
// hex digits of either case elsewhere; on any other input it returns false and leaves *guid
// untouched.
bool ParseGuidText(std::string_view text, GuidBytes* guid) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  static constexpr int kDashes[] = {8, 13, 18, 23};
  std::string hex;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::find(std::begin(kDashes), std::end(kDashes), static_cast<int>(i)) != std::end(kDashes)) {
      if (text[i] != '-') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    hex.push_back(text[i]);
  }
  std::uint8_t raw[16];
  for (int i = 0; i < 16; ++i) {
    unsigned v = 0;
    // Each byte is two of the 32 hex digits already checked above, so this conversion cannot fail.
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, v, 16);
    raw[i] = static_cast<std::uint8_t>(v);
  }
  // Text order is big-endian; the first three fields are little-endian in memory.
  GuidBytes g{};
  // Example: "00112233-4455-6677-8899-aabbccddeeff" gives the bytes 33 22 11 00 55 44 77 66
  // followed by 88 99 aa bb cc dd ee ff.
  g[0] = raw[3]; g[1] = raw[2]; g[2] = raw[1]; g[3] = raw[0];
  g[4] = raw[5]; g[5] = raw[4];
  g[6] = raw[7]; g[7] = raw[6];
  for (int i = 8; i < 16; ++i) g[i] = raw[i];
  *guid = g;
  return true;
}

// Inverse of ParseGuidText: it undoes the byte swaps of the first three fields and writes
// lowercase hex with no braces, 36 characters plus the terminating NUL.
std::string FormatGuidText(const GuidBytes& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return text;
}

// Splits a distinguished name at unescaped commas into trimmed attribute and value pairs. A
// backslash takes the next character literally and is itself dropped, and parts without "=" are
// skipped. Example: "CN=Smith\, J,DC=corp" gives (CN, "Smith, J") and (DC, corp).
std::vector<std::pair<std::string, std::string>> SplitDn(std::string_view dn) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string part;
  auto flush = [&] {
    std::string_view p = Trim(part);
    std::size_t eq = p.find('=');
    if (eq != std::string_view::npos)
      out.emplace_back(std::string(Trim(p.substr(0, eq))), std::string(Trim(p.substr(eq + 1))));
    part.clear();
  };
  for (std::size_t i = 0; i < dn.size(); ++i) {
    // A backslash as the last character has nothing to escape and is kept as it is.
    if (dn[i] == '\\' && i + 1 < dn.size()) {
      part.push_back(dn[++i]);
    } else if (dn[i] == ',') {
      flush();
    } else {
      part.push_back(dn[i]);
    }
  }
  flush();
  return out;
}

// Joins the DC values in the order they appear: "CN=x,DC=corp,DC=example" gives "corp.example"; a
// name without DC parts gives "".
std::string DnToDnsName(std::string_view dn) {
  std::string out;
  for (const auto& [attr, value] : SplitDn(dn)) {
    if (!EqualsNoCase(attr, "DC")) continue;
    if (!out.empty()) out += '.';
    out += value;
  }
  return out;
}

// Appends the non-DC values to the DNS name from last to first:
// "CN=Bob,OU=Staff,DC=corp,DC=example" gives "corp.example/Staff/Bob".
std::string DnToCanonicalName(std::string_view dn) {
  auto parts = SplitDn(dn);
  std::string out = DnToDnsName(dn);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (EqualsNoCase(it->first, "DC")) continue;
    out += '/';
    out += it->second;
  }
  return out;
}

namespace {

// Only the dotted IPv4 form is accepted; the result is in host byte order so that prefix masks can
// be applied as plain integers.
bool ParseIpv4(std::string_view text, std::uint32_t* address) {
  in_addr a{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &a) != 1) return false;
  *address = ntohl(a.s_addr);
  return true;
}

// Turns parsed LDIF entries into a DomainDirectory. Each handler returns false after Fail has
// recorded the line and message, and sawDomain makes a second domainDNS entry an error.
struct Builder {
  DomainDirectory* domain;
  LdifError* error;
  bool sawDomain = false;

  bool Fail(int line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
  }

  // An absent attribute gives the fallback. Otherwise the whole trimmed value must be an integer
  // from -2^31 to 2^32-1, stored as its 32-bit pattern, so -2147483646 becomes 0x80000002.
  bool Number(const LdifEntry& e, std::string_view name, DWORD fallback, DWORD* value) {
    const LdifAttribute* a = e.First(name);
    if (!a) {
      *value = fallback;
      return true;
    }
    std::string_view t = Trim(a->value);
    // Active Directory writes 32-bit flags as signed numbers (groupType -2147483646).
    long long v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v < -2147483648LL || v > 4294967295LL)
      return Fail(a->line, std::string(name) + " is not a 32-bit number");
    *value = static_cast<DWORD>(v);
    return true;
  }

  // A base64 value is a binary SID and is converted to text; a plain value is normalised and must
  // not come out empty. An absent attribute leaves *sid as it was.
  bool Sid(const LdifEntry& e, std::string_view name, std::string* sid) {
    const LdifAttribute* a = e.First(name);
    if (!a) return true;
    if (a->base64) {
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(a->value.data()),
                                          a->value.size());
      if (!ConvertSidToStringSid(bytes, sid)) return Fail(a->line, std::string(name) + " is not a SID");
      return true;
    }
    *sid = NormalizeSidText(Trim(a->value));
    if (sid->empty()) return Fail(a->line, std::string(name) + " is not a SID");
    return true;
  }

  // A binary value must be exactly 16 bytes and is copied as stored; a text value goes through
  // ParseGuidText. *present tells the caller whether the attribute was there at all.
  bool Guid(const LdifEntry& e, std::string_view name, GuidBytes* guid, bool* present) {
    const LdifAttribute* a = e.First(name);
    *present = a != nullptr;
    if (!a) return true;
    if (a->base64) {
      if (a->value.size() != 16) return Fail(a->line, std::string(name) + " is not a 16-byte GUID");
      std::copy(a->value.begin(), a->value.end(), guid->begin());
      return true;
    }
    if (!ParseGuidText(Trim(a->value), guid)) return Fail(a->line, std::string(name) + " is not a GUID");
    return true;
  }

  // Missing and blank values both fail, reported at the entry's own line.
  bool Required(const LdifEntry& e, std::string_view name, std::string* value) {
    const LdifAttribute* a = e.First(name);
    if (!a || Trim(a->value).empty())
      return Fail(e.line, "entry " + e.dn + " lacks " + std::string(name));
    *value = std::string(Trim(a->value));
    return true;
  }

  bool Domain(const LdifEntry& e) {
    if (sawDomain) return Fail(e.line, "a second domainDNS entry");
    sawDomain = true;
    domain->dn = e.dn;
    if (!Required(e, "nETBIOSName", &domain->netbiosName)) return false;
    // Without a dnsRoot, the DNS name comes from the entry's DC components.
    domain->dnsName = e.Text("dnsRoot", DnToDnsName(e.dn));
    if (domain->dnsName.empty()) return Fail(e.line, "the domain has no dnsRoot and no DC= components");
    bool hasGuid = false;
    GuidBytes g{};
    if (!Guid(e, "objectGUID", &g, &hasGuid)) return false;
    if (hasGuid) domain->guid = FormatGuidText(g);
    return Sid(e, "objectSid", &domain->sid);
  }

  // Collects a computer, user or group. A computer with no cn takes its sAMAccountName without a
  // trailing "$" (WS01$ gives WS01), and one with no sAMAccountName gets cn plus "$". Users and
  // groups need a sAMAccountName, which also stands in for a missing cn.
  bool Account(const LdifEntry& e, DirectoryAccountKind kind) {
    DirectoryAccount a;
    a.kind = kind;
    a.dn = e.dn;
    a.name = std::string(Trim(e.Text("cn")));
    a.samAccountName = std::string(Trim(e.Text("sAMAccountName")));
    if (kind == DirectoryAccountKind::Computer) {
      if (a.name.empty() && !a.samAccountName.empty()) {
        a.name = a.samAccountName;
        if (a.name.back() == '$') a.name.pop_back();
      }
      if (a.name.empty()) return Fail(e.line, "computer " + e.dn + " lacks cn");
      if (a.samAccountName.empty()) a.samAccountName = a.name + "$";
    } else if (a.samAccountName.empty()) {
      return Fail(e.line, "entry " + e.dn + " lacks sAMAccountName");
    }
    if (a.name.empty()) a.name = a.samAccountName;
    if (!Sid(e, "objectSid", &a.sid)) return false;
    bool hasGuid = false;
    GuidBytes g{};
    if (!Guid(e, "objectGUID", &g, &hasGuid)) return false;
    if (hasGuid) a.objectGuid = FormatGuidText(g);
    a.displayName = e.Text("displayName");
    a.userPrincipalName = e.Text("userPrincipalName");
    // The default userAccountControl depends on the kind; groups default to 0.
    DWORD fallback = kind == DirectoryAccountKind::Computer ? UF_WORKSTATION_TRUST_ACCOUNT
                     : kind == DirectoryAccountKind::User   ? UF_NORMAL_ACCOUNT
                                                            : 0;
    if (!Number(e, "userAccountControl", fallback, &a.userAccountControl)) return false;
    DWORD groupType = 0;
    if (!Number(e, "groupType", 0, &groupType)) return false;
    // groupType is kept signed, so 0x80000002 reads back as -2147483646.
    a.groupType = static_cast<std::int32_t>(groupType);
    a.dnsHostName = e.Text("dNSHostName");
    a.site = std::string(Trim(e.Text("msDS-SiteName")));
    for (const auto* v : e.All("siteCoverage")) a.siteCoverage.emplace_back(Trim(v->value));
    a.operatingSystem = e.Text("operatingSystem");
    domain->accounts.push_back(std::move(a));
    return true;
  }

  // Direction and type default to bidirectional and uplevel when the entry leaves them out.
  bool Trust(const LdifEntry& e) {
    DirectoryTrust t;
    if (!Required(e, "trustPartner", &t.dnsName)) return false;
    if (!Required(e, "flatName", &t.flatName)) return false;
    if (!Number(e, "trustDirection", TRUST_DIRECTION_BIDIRECTIONAL, &t.direction)) return false;
    if (!Number(e, "trustType", TRUST_TYPE_UPLEVEL, &t.type)) return false;
    if (!Number(e, "trustAttributes", 0, &t.attributes)) return false;
    if (!Sid(e, "securityIdentifier", &t.sid)) return false;
    domain->trusts.push_back(std::move(t));
    return true;
  }

  bool Site(const LdifEntry& e) {
    DirectorySite s;
    if (!Required(e, "cn", &s.name)) return false;
    s.dn = e.dn;
    domain->sites.push_back(std::move(s));
    return true;
  }

  // The cn must be an IPv4 prefix "a.b.c.d/n" with n from 0 to 32. The site is the first value of
  // siteObject ("CN=Paris,CN=Sites,..." gives Paris) and is checked against the known sites only
  // once all entries are read.
  bool Subnet(const LdifEntry& e) {
    DirectorySubnet s;
    if (!Required(e, "cn", &s.prefix)) return false;
    std::string siteDn;
    if (!Required(e, "siteObject", &siteDn)) return false;
    auto parts = SplitDn(siteDn);
    // siteObject exists here because Required just succeeded for it.
    if (parts.empty()) return Fail(e.First("siteObject")->line, "siteObject is not a distinguished name");
    s.site = parts.front().second;
    std::size_t slash = s.prefix.find('/');
    int bits = -1;
    if (slash != std::string::npos) {
      std::string_view b = std::string_view(s.prefix).substr(slash + 1);
      auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
      // Anything after the digits, or no digits at all, marks the prefix length as invalid.
      if (ec != std::errc() || end != b.data() + b.size()) bits = -1;
    }
    if (slash == std::string::npos || bits < 0 || bits > 32 ||
        !ParseIpv4(std::string_view(s.prefix).substr(0, slash), &s.network))
      return Fail(e.First("cn")->line, "subnet " + s.prefix + " is not an IPv4 prefix such as 10.0.0.0/24");
    s.bits = bits;
    domain->subnets.push_back(std::move(s));
    return true;
  }

  // Control access rights are keyed by rightsGuid and named by displayName; classes and attributes
  // by schemaIDGUID and lDAPDisplayName.
  bool Schema(const LdifEntry& e, DWORD kind) {
    DirectorySchemaEntry s;
    s.kind = kind;
    bool present = false;
    if (kind == DS_SCHEMA_GUID_CONTROL_RIGHT) {
      if (!Required(e, "displayName", &s.displayName)) return false;
      if (!Guid(e, "rightsGuid", &s.guid, &present)) return false;
      if (!present) return Fail(e.line, "entry " + e.dn + " lacks rightsGuid");
      // Property sets are control access rights that grant reading and writing
      // properties (validAccesses 0x30).
      DWORD valid = 0;
      if (!Number(e, "validAccesses", 0, &valid)) return false;
      if (valid == 0x30) s.kind = DS_SCHEMA_GUID_ATTR_SET;
    } else {
      if (!Required(e, "lDAPDisplayName", &s.displayName)) return false;
      if (!Guid(e, "schemaIDGUID", &s.guid, &present)) return false;
      if (!present) return Fail(e.line, "entry " + e.dn + " lacks schemaIDGUID");
    }
    domain->schema.push_back(std::move(s));
    return true;
  }

  // The first matching class wins in this order, so an entry that lists both computer and user is
  // taken as a computer.
  bool Entry(const LdifEntry& e) {
    if (e.HasClass("domainDNS")) return Domain(e);
    if (e.HasClass("computer")) return Account(e, DirectoryAccountKind::Computer);
    if (e.HasClass("user")) return Account(e, DirectoryAccountKind::User);
    if (e.HasClass("group")) return Account(e, DirectoryAccountKind::Group);
    if (e.HasClass("trustedDomain")) return Trust(e);
    if (e.HasClass("site")) return Site(e);
    if (e.HasClass("subnet")) return Subnet(e);
    if (e.HasClass("classSchema")) return Schema(e, DS_SCHEMA_GUID_CLASS);
    if (e.HasClass("attributeSchema")) return Schema(e, DS_SCHEMA_GUID_ATTR);
    if (e.HasClass("controlAccessRight")) return Schema(e, DS_SCHEMA_GUID_CONTROL_RIGHT);
    // Containers and organisational units only give the tree its shape.
    return true;
  }
};

}  // namespace

bool BuildDomainDirectory(const std::vector<LdifEntry>& entries, DomainDirectory* domain,
                          LdifError* error) {
  *domain = DomainDirectory{};
  Builder b{domain, error};
  for (const auto& e : entries)
    if (!b.Entry(e)) return false;
  if (!b.sawDomain) {
    error->line = 1;
    error->message = "no domainDNS entry";
    return false;
  }
  for (const auto& s : domain->subnets)
    if (!domain->FindSite(s.site)) {
      error->line = 1;
      error->message = "subnet " + s.prefix + " names the unknown site " + s.site;
      for (const auto& e : entries)
        if (EqualsNoCase(Trim(e.Text("cn")), s.prefix)) error->line = e.line;
      return false;
    }
  return true;
}

// LDIF syntax errors and directory content errors are reported through the same error.
bool ParseDomainDirectory(std::string_view text, DomainDirectory* domain, LdifError* error) {
  std::vector<LdifEntry> entries;
  if (!ParseLdif(text, &entries, error)) return false;
  return BuildDomainDirectory(entries, domain, error);
}

// Leading backslashes are stripped, and an empty name finds nothing. The first computer, in file
// order, matches if the name equals its cn, its sAMAccountName with or without "$", its full DNS
// host name or that host name's first label, ignoring case.
const DirectoryAccount* DomainDirectory::FindComputer(std::string_view name) const {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (name.empty()) return nullptr;
  for (const auto& a : accounts) {
    if (a.kind != DirectoryAccountKind::Computer) continue;
    std::string_view host = a.dnsHostName;
    std::string_view label = host.substr(0, host.find('.'));
    std::string_view sam = a.samAccountName;
    if (!sam.empty() && sam.back() == '$') sam.remove_suffix(1);
    if (EqualsNoCase(a.name, name) || EqualsNoCase(a.samAccountName, name) || EqualsNoCase(sam, name) ||
        (!host.empty() && (EqualsNoCase(host, name) || EqualsNoCase(label, name))))
      return &a;
  }
  return nullptr;
}

std::vector<const DirectoryAccount*> DomainDirectory::DomainControllers() const {
  std::vector<const DirectoryAccount*> out;
  for (const auto& a : accounts)
    if (a.IsDomainController()) out.push_back(&a);
  return out;
}

// Both sides are in normalised form, so an exact comparison is enough.
const DirectoryAccount* DomainDirectory::FindAccountBySid(std::string_view sid) const {
  std::string wanted = NormalizeSidText(sid);
  if (wanted.empty()) return nullptr;
  for (const auto& a : accounts)
    if (a.sid == wanted) return &a;
  return nullptr;
}

const DirectoryAccount* DomainDirectory::FindAccountByName(std::string_view samAccountName) const {
  for (const auto& a : accounts)
    if (EqualsNoCase(a.samAccountName, samAccountName)) return &a;
  return nullptr;
}

const DirectorySite* DomainDirectory::FindSite(std::string_view name) const {
  for (const auto& s : sites)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

std::string DomainDirectory::SiteOfAddress(std::string_view address) const {
  std::uint32_t ip = 0;
  if (!ParseIpv4(Trim(address), &ip)) return {};
  const DirectorySubnet* best = nullptr;
  for (const auto& s : subnets) {
    std::uint32_t mask = s.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - s.bits);
    if ((ip & mask) == (s.network & mask) && (!best || s.bits > best->bits)) best = &s;
  }
  if (!best) return {};
  const DirectorySite* site = FindSite(best->site);
  return site ? site->name : best->site;
}

bool DomainDirectory::IsNamed(std::string_view name) const {
  // A trailing dot, as in a fully qualified name, is ignored.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return !name.empty() && (EqualsNoCase(name, netbiosName) || EqualsNoCase(name, dnsName));
}

fs::path DirectoryFolder() { return SiteRoot() / "directory"; }

namespace {

// Any change to the file's device, inode, size, modification time or status-change time counts as
// a new file and causes a reload.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// Failed loads are cached too, so an unchanged broken file is not parsed again on every call.
struct CachedFile {
  FileStamp stamp;
  std::shared_ptr<const DomainDirectory> domain;  // null when the file did not load
  DirectoryProblem problem;
};

// Guards gCache; LoadDirectory holds it for its whole loop, parsing included.
std::mutex gCacheMutex;
std::map<fs::path, CachedFile> gCache;

// Reads the whole file. Text starting with the bytes FF FE is taken as UTF-16LE and converted to
// UTF-8 without its byte-order mark; anything else is parsed as is.
CachedFile LoadFile(const fs::path& path, const FileStamp& stamp) {
  CachedFile cached;
  cached.stamp = stamp;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    cached.problem = {path, 0, "the file cannot be read"};
    return cached;
  }
  std::string content = text.str();
  // Directory exports in Unicode are UTF-16LE with a byte-order mark.
  if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
      static_cast<unsigned char>(content[1]) == 0xFE)
    content = Utf16LeToUtf8(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()) + 2,
                                                          content.size() - 2));
  auto domain = std::make_shared<DomainDirectory>();
  LdifError error;
  if (!ParseDomainDirectory(content, domain.get(), &error)) {
    cached.problem = {path, error.line, error.message};
    return cached;
  }
  // Kept so a later duplicate can name the file that defined the domain first.
  domain->file = path;
  cached.domain = std::move(domain);
  return cached;
}

}  // namespace

// Lists the .ldif files, with the extension matched in any case; a missing or unreadable folder
// yields no files. Sorting by path decides which file wins when two define the same domain, and
// files that cannot be stat'ed are skipped without a problem. problems may be null.
std::vector<std::shared_ptr<const DomainDirectory>> LoadDirectory(std::vector<DirectoryProblem>* problems) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(DirectoryFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualsNoCase(it->path().extension().string(), ".ldif")) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  std::vector<std::shared_ptr<const DomainDirectory>> domains;
  std::lock_guard lock(gCacheMutex);
  for (const auto& path : files) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    auto it = gCache.find(path);
    // A file is loaded again only when it is not cached yet or its stamp has changed.
    if (it == gCache.end() || !(it->second.stamp == stamp)) it = gCache.insert_or_assign(path, LoadFile(path, stamp)).first;
    const CachedFile& cached = it->second;
    if (!cached.domain) {
      if (problems) problems->push_back(cached.problem);
      continue;
    }
    bool duplicate = false;
    for (const auto& d : domains) {
      // A later domain is a duplicate when its NetBIOS or DNS name matches either name of one
      // already taken.
      if (d->IsNamed(cached.domain->netbiosName) || d->IsNamed(cached.domain->dnsName)) {
        if (problems)
          problems->push_back({path, 1, "domain " + cached.domain->netbiosName + " is already defined in " +
                                            d->file.filename().string()});
        duplicate = true;
        break;
      }
    }
    if (!duplicate) domains.push_back(cached.domain);
  }
  return domains;
}

// Each call goes through LoadDirectory again, so changed files are picked up; unchanged ones come
// from the cache.
std::shared_ptr<const DomainDirectory> FindDomain(std::string_view name) {
  for (auto& d : LoadDirectory())
    if (d->IsNamed(name)) return d;
  return nullptr;
}

// The first domain in file order that holds an account for the computer.
std::shared_ptr<const DomainDirectory> FindDomainOfComputerAccount(std::string_view computer) {
  for (auto& d : LoadDirectory())
    if (d->FindComputer(computer)) return d;
  return nullptr;
}

// The host's own "Domain" value is tried first; if it is blank or names no loaded domain, the
// domain that holds the computer's account is used.
std::shared_ptr<const DomainDirectory> DomainOfComputer(std::string_view computer) {
  if (auto name = ReadHostValue(computer, "Domain"); name && !Trim(*name).empty())
    if (auto domain = FindDomain(Trim(*name))) return domain;
  return FindDomainOfComputerAccount(computer);
}

}  // namespace platform
