// The WinNT and LDAP providers' answers over the site's directory.
#include "admin/core/AdsiQueries.h"

#include <fstream>
#include <span>
#include <sstream>

#include "platform/core/Text.h"
#include "platform/directory/Directory.h"
#include "platform/directory/Ldif.h"

namespace vardel {

namespace {

using platform::DirectoryAccountKind;
using platform::EqualsNoCase;
using platform::StartsWithNoCase;
using platform::ToLowerAscii;

// A distinguished name's parent: what follows its first unescaped comma.
std::string ParentDn(std::string_view dn) {
  // A backslash skips the character after it, so an escaped comma inside a value does not split.
  // "CN=A\,B,OU=X" gives "OU=X". A dn with no unescaped comma gives an empty string.
  for (std::size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '\\') {
      ++i;
      continue;
    }
    if (dn[i] == ',') return std::string(platform::Trim(dn.substr(i + 1)));
  }
  return {};
}

// Is dn the base itself or an entry somewhere below it (no case).
bool AtOrBelow(std::string_view dn, std::string_view base) {
  // Base "dc=corp,dc=local" matches "ou=s,dc=corp,dc=local", because the suffix is equal and a
  // comma precedes it. "xdc=corp,dc=local" fails the comma check.
  std::string d = ToLowerAscii(dn), b = ToLowerAscii(base);
  if (d == b) return true;
  return d.size() > b.size() && d.compare(d.size() - b.size(), b.size(), b) == 0 && d[d.size() - b.size() - 1] == ',';
}

// The entries of a domain's file, as the directory itself reads it.
std::optional<std::vector<platform::LdifEntry>> ReadEntries(const platform::DomainDirectory& domain) {
  // A file that cannot be read gives nullopt.
  std::ifstream in(domain.file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return std::nullopt;
  std::string content = text.str();
  // A leading FF FE byte-order mark marks UTF-16LE. Its two bytes are dropped and the rest is
  // converted to UTF-8; any other content is parsed as it stands.
  if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
      static_cast<unsigned char>(content[1]) == 0xFE)
    content = platform::Utf16LeToUtf8(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()) + 2, content.size() - 2));
  std::vector<platform::LdifEntry> entries;
  platform::LdifError error;
  // A parse failure gives nullopt, and the error details are discarded.
  if (!platform::ParseLdif(content, &entries, &error)) return std::nullopt;
  return entries;
}

// Only organizationalUnit and container entries become nodes in DomainContainers' tree.
bool IsContainer(const platform::LdifEntry& entry) {
  return entry.HasClass("organizationalUnit") || entry.HasClass("container");
}

// The value of the first component of a distinguished name ("Servers" of "OU=Servers,...").
std::string OwnName(std::string_view dn) {
  // A dn that splits into no components is returned whole.
  auto parts = platform::SplitDn(dn);
  return parts.empty() ? std::string(dn) : parts.front().second;
}

// The domain whose root holds base, and whether base names something in it: the root,
// a declared entry, or a container that entries sit in.
std::shared_ptr<const platform::DomainDirectory> DomainHolding(std::string_view base) {
  // The first domain whose dn is at or above base decides the answer. If base names nothing in it,
  // the result is null without trying the remaining domains.
  for (const auto& domain : platform::LoadDirectory()) {
    if (!AtOrBelow(base, domain->dn)) continue;
    if (EqualsNoCase(base, domain->dn)) return domain;
    // Accounts are checked first, so the domain file is read only when no account lies at or below
    // base.
    for (const auto& account : domain->accounts)
      if (AtOrBelow(account.dn, base)) return domain;
    if (auto entries = ReadEntries(*domain))
      for (const auto& entry : *entries)
        if (AtOrBelow(entry.dn, base)) return domain;
    return nullptr;
  }
  return nullptr;
}

// A node goes under the root whose dn equals its parent. Failing that, it recurses into the root
// its parent lies below; failing both, it joins this level.
void Insert(std::vector<DirectoryContainer>& roots, DirectoryContainer node, std::string_view parent) {
  for (auto& root : roots) {
    if (EqualsNoCase(root.dn, parent)) {
      root.children.push_back(std::move(node));
      return;
    }
  }
  for (auto& root : roots) {
    if (AtOrBelow(parent, root.dn)) {
      Insert(root.children, std::move(node), parent);
      return;
    }
  }
  roots.push_back(std::move(node));
}

}  // namespace

// An unknown domain gives nullopt, while a domain with no computers gives an empty list.
std::optional<std::vector<std::string>> WinNTComputerNames(std::string_view domain) {
  auto directory = platform::FindDomain(domain);
  if (!directory) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& account : directory->accounts) {
    if (account.kind != DirectoryAccountKind::Computer) continue;
    std::string name = account.samAccountName;
    // The trailing '$' of a computer's account name is dropped, so "SRV11$" gives "SRV11". An
    // empty name falls back to account.name.
    if (!name.empty() && name.back() == '$') name.pop_back();
    names.push_back(name.empty() ? account.name : name);
  }
  return names;
}

std::optional<std::int64_t> WinNTUserFlags(std::string_view domain, std::string_view accountName) {
  auto directory = platform::FindDomain(domain);
  if (!directory) return std::nullopt;
  const platform::DirectoryAccount* account = directory->FindAccountByName(accountName);
  if (!account) return std::nullopt;
  return static_cast<std::int64_t>(account->userAccountControl);
}

// Only this exact query form is answered, with the tail compared regardless of case. Anything else
// gives nullopt.
std::optional<std::vector<std::string>> ExecuteComputerQuery(std::string_view commandText) {
  // "<LDAP://server/base>;(objectClass=computer);name;subtree"
  if (commandText.size() < 2 || commandText.front() != '<') return std::nullopt;
  const std::size_t close = commandText.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view path = commandText.substr(1, close - 1);
  if (!EqualsNoCase(commandText.substr(close + 1), ";(objectClass=computer);name;subtree")) return std::nullopt;
  if (!StartsWithNoCase(path, "LDAP://")) return std::nullopt;
  path.remove_prefix(7);
  // A server part comes before the first "/" and holds no "=".
  if (std::size_t slash = path.find('/'); slash != std::string_view::npos &&
                                          path.substr(0, slash).find('=') == std::string_view::npos)
    path.remove_prefix(slash + 1);
  if (path.empty()) return std::nullopt;
  auto domain = DomainHolding(path);
  // A base that names nothing known gives nullopt rather than an empty list.
  if (!domain) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& account : domain->accounts)
    if (account.kind == DirectoryAccountKind::Computer && AtOrBelow(account.dn, path)) names.push_back(account.name);
  return names;
}

std::optional<DirectoryContainer> DomainContainers(std::string_view domain) {
  auto directory = platform::FindDomain(domain);
  if (!directory) return std::nullopt;
  auto entries = ReadEntries(*directory);
  if (!entries) return std::nullopt;
  std::vector<DirectoryContainer> roots;
  for (const auto& entry : *entries) {
    // Non-containers, entries outside the domain, and the domain entry itself are skipped; the
    // domain becomes the root built below.
    if (!IsContainer(entry) || !AtOrBelow(entry.dn, directory->dn) || EqualsNoCase(entry.dn, directory->dn)) continue;
    DirectoryContainer node;
    node.name = OwnName(entry.dn);
    node.displayName = platform::DnToCanonicalName(entry.dn);
    node.dn = entry.dn;
    // "OU=Servers,DC=corp,DC=local" has parent "DC=corp,DC=local". That matches no root and lies
    // below none, so the node sits at the top under the domain root.
    Insert(roots, std::move(node), ParentDn(entry.dn));
  }
  // The domain root is named by the domain's DNS name, and every container built above becomes its
  // children.
  DirectoryContainer root;
  root.name = directory->dnsName;
  root.displayName = directory->dnsName;
  root.dn = directory->dn;
  root.children = std::move(roots);
  return root;
}

std::string LdapPath(std::string_view server, std::string_view dn) {
  return server.empty() ? "LDAP://" + std::string(dn) : "LDAP://" + std::string(server) + "/" + std::string(dn);
}

}  // namespace vardel
