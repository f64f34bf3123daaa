// The directory questions the configuration program asks through the WinNT and LDAP
// providers and the directory provider's query, answered from the site's directory:
// a domain's computer objects and their account flags, the computers below a search
// base, and a domain's organisational units and containers as a tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// The names of the computer objects of the container "WinNT://<domain>" filtered to
/// the class "computer", in the directory's order; nullopt when the container cannot
/// be bound (no such domain).
std::optional<std::vector<std::string>> WinNTComputerNames(std::string_view domain);

/// The property "UserFlags" of the account "WinNT://<domain>/<accountName>"
/// (accountName "NAME$" for a computer); nullopt when the account cannot be bound.
std::optional<std::int64_t> WinNTUserFlags(std::string_view domain, std::string_view accountName);

/// Runs a directory-provider command "<LDAP://[server/]base>;filter;attributes;scope"
/// of the one form the program sends, "(objectClass=computer)" over the subtree asking
/// for "name": the names of the computer accounts at or below base, in the directory's
/// order. nullopt when the command cannot be executed (another form, or a base that
/// names nothing in the directory).
std::optional<std::vector<std::string>> ExecuteComputerQuery(std::string_view commandText);

/// One organisational unit or container of a domain.
struct DirectoryContainer {
  std::string name;         ///< its own name ("Servers")
  std::string displayName;  ///< the canonical name, "corp.example.com/Lab/Servers"
  std::string dn;           ///< "OU=Servers,OU=Lab,DC=corp,DC=example,DC=com"
  std::vector<DirectoryContainer> children;
};

/// A domain as a tree: the root (named by its DNS name) holding the organisational
/// units and containers of the domain's file, in file order; nullopt when the domain is
/// not in the directory or its file cannot be read.
std::optional<DirectoryContainer> DomainContainers(std::string_view domain);

/// "LDAP://<server>/<dn>" (or "LDAP://<dn>" without a server): the path the query
/// above takes as its base.
std::string LdapPath(std::string_view server, std::string_view dn);

}  // namespace vardel
