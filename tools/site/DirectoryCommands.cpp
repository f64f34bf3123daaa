// vardel-site directory: the domains of the site's directory files and their entries,
// and the local accounts of a computer.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/accounts/Sid.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/directory/Directory.h"
#include "platform/profile/Profile.h"
#include "tools/site/Commands.h"

namespace vardel::site {

namespace {

namespace fs = std::filesystem;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Builds one LDIF entry: the dn line first, then one line per attribute in the given order.
// Attributes with an empty value are left out, which is how unset options such as --sid disappear
// from the entry, and repeated names such as objectClass or siteCoverage each get their own line.
std::string Record(const std::string& dn, const Attributes& attributes) {
  std::string text = platform::FormatLdifAttribute("dn", dn);
  for (const auto& [name, value] : attributes)
    if (!value.empty()) text += platform::FormatLdifAttribute(name, value);
  return text;
}

// Writes the new text of a domain file only when it still loads, through a temporary
// file and a rename, so readers never see half a file.
int WriteChecked(Invocation& call, const fs::path& file, const std::string& text) {
  // The whole new file text is parsed first; a parse failure refuses the write, quotes the
  // parser's line and message, and leaves the old file as it was.
  platform::DomainDirectory domain;
  platform::LdifError error;
  if (!platform::ParseDomainDirectory(text, &domain, &error))
    return Fail(call, "refused: " + file.filename().string() + " would not load (line " + std::to_string(error.line) +
                          ": " + error.message + ")");
  std::error_code ec;
  platform::CreateFolders(file.parent_path(), 0750);  // the tools' alone to write
  fs::path temp = file;
  // The process id keeps the temporary name distinct between two tools running at once, for
  // example CORP.ldif.tmp4711.
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is flushed inside this block and closed at its end, before the rename, so the
    // renamed file holds all of the text.
    if (!out.flush()) return Fail(call, "cannot write " + temp.string());
  }
  fs::rename(temp, file, ec);
  // If the rename fails, the temporary file is removed and the old file stays in place.
  if (ec) {
    fs::remove(temp, ec);
    return Fail(call, "cannot write " + file.string());
  }
  return 0;
}

// Reads the domain's whole file, adds a newline if it lacked one, then appends a blank line and
// the record so entries stay separated; the result goes through WriteChecked, so an entry that
// breaks the file is refused.
int Append(Invocation& call, std::string_view domainName, const std::string& record) {
  auto domain = platform::FindDomain(domainName);
  // Every add command that targets a domain passes through here, so an unknown domain is reported
  // even after RootDn returned an empty root.
  if (!domain) return Fail(call, "unknown domain " + std::string(domainName) + " (see: vardel-site directory check)");
  std::ifstream in(domain->file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  if (!content.empty() && content.back() != '\n') content += '\n';
  return WriteChecked(call, domain->file, content + "\n" + record);
}

bool ValidNetbiosName(std::string_view name) {
  if (name.empty() || name.size() > 15 || name.front() == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// Labels of letters, digits and hyphens joined by single dots, with no dot at either end:
// corp.example passes, while corp..example and .corp fail.
bool ValidDnsName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  return name.find("..") == std::string_view::npos;
}

// Turns each dot-separated label, in order, into a DC component escaped by EscapeDnValue, so
// corp.example gives DC=corp,DC=example; the last label is taken whole when no dot is left.
std::string DomainDn(std::string_view dns) {
  std::string dn;
  while (!dns.empty()) {
    std::size_t dot = dns.find('.');
    dn += (dn.empty() ? "DC=" : ",DC=") + platform::EscapeDnValue(dns.substr(0, dot));
    if (dot == std::string_view::npos) break;
    dns.remove_prefix(dot + 1);
  }
  return dn;
}

// Returns an empty string for an unknown domain; callers still build a dn and leave the refusal to
// Append.
std::string RootDn(std::string_view domainName) {
  auto domain = platform::FindDomain(domainName);
  return domain ? domain->dn : std::string();
}

int AddDomain(Invocation& call) {
  const std::string& netbios = call.args[0];
  const std::string& dns = call.args[1];
  if (!ValidNetbiosName(netbios)) return Fail(call, "invalid NetBIOS domain name " + netbios);
  if (!ValidDnsName(dns)) return Fail(call, "invalid DNS domain name " + dns);
  if (platform::FindDomain(netbios) || platform::FindDomain(dns)) return Fail(call, "the domain exists already");
  // The file is named after the upper-cased NetBIOS name, so corp gives CORP.ldif.
  fs::path file = platform::DirectoryFolder() / (platform::ToUpperAscii(netbios) + ".ldif");
  // Catches a file already on disk even though FindDomain matched neither name.
  if (fs::exists(file)) return Fail(call, file.string() + " exists already");
  // A new file holds the LDIF version line and the domain's root entry; objectSid is left out when
  // --sid is not given.
  std::string text = "version: 1\n\n" + Record(DomainDn(dns), {{"objectClass", "top"},
                                                                {"objectClass", "domainDNS"},
                                                                {"nETBIOSName", platform::ToUpperAscii(netbios)},
                                                                {"dnsRoot", dns},
                                                                {"objectSid", call.Option("--sid")}});
  return WriteChecked(call, file, text);
}

int AddComputer(Invocation& call) {
  std::string root = RootDn(call.args[0]);
  const std::string name = platform::ToUpperAscii(call.args[1]);
  bool controller = call.Has("--controller");
  // A controller's account: server trust and trusted for delegation, as new controllers get.
  std::string flags = call.Option("--flags", controller ? "532480" : "4096");
  // Controllers go under OU=Domain Controllers and other computers under CN=Computers, both
  // beneath the domain's root dn.
  std::string dn = "CN=" + platform::EscapeDnValue(name) + (controller ? ",OU=Domain Controllers," : ",CN=Computers,") + root;
  // sAMAccountName carries the trailing $ of a computer account; --dns, --sid, --site and --os are
  // dropped from the entry when absent.
  Attributes attributes = {{"objectClass", "computer"},        {"cn", name},
                           {"sAMAccountName", name + "$"},     {"dNSHostName", call.Option("--dns")},
                           {"userAccountControl", flags},      {"objectSid", call.Option("--sid")},
                           {"msDS-SiteName", call.Option("--site")}, {"operatingSystem", call.Option("--os")}};
  std::string coverage = call.Option("--coverage");
  // Splits --coverage at commas, trims each piece and skips empty ones, so " A, ,B" yields
  // siteCoverage A and B; at the last piece comma is npos, so substr takes the rest and start
  // jumps to the end.
  for (std::size_t start = 0; start < coverage.size();) {
    std::size_t comma = coverage.find(',', start);
    std::string site(platform::Trim(std::string_view(coverage).substr(start, comma - start)));
    if (!site.empty()) attributes.emplace_back("siteCoverage", site);
    start = comma == std::string::npos ? coverage.size() : comma + 1;
  }
  return Append(call, call.args[0], Record(dn, attributes));
}

int AddUser(Invocation& call) {
  const std::string& sam = call.args[1];
  std::string display = call.Option("--display");
  // The CN is the display name when one is given, otherwise the SAM name.
  std::string dn = "CN=" + platform::EscapeDnValue(display.empty() ? sam : display) + ",CN=Users," + RootDn(call.args[0]);
  return Append(call, call.args[0],
                Record(dn, {{"objectClass", "user"}, {"sAMAccountName", sam}, {"displayName", display},
                            {"userPrincipalName", call.Option("--upn")}, {"objectSid", call.Option("--sid")},
                            {"userAccountControl", call.Option("--flags")}}));
}

int AddGroup(Invocation& call) {
  const std::string& sam = call.args[1];
  std::string dn = "CN=" + platform::EscapeDnValue(sam) + ",CN=Users," + RootDn(call.args[0]);
  return Append(call, call.args[0],
                Record(dn, {{"objectClass", "group"}, {"sAMAccountName", sam}, {"objectSid", call.Option("--sid")},
                            {"groupType", call.Option("--group-type", "-2147483646")}}));
}

int AddTrust(Invocation& call) {
  const std::string& partner = call.args[1];
  std::string dn = "CN=" + platform::EscapeDnValue(partner) + ",CN=System," + RootDn(call.args[0]);
  // The third argument becomes flatName; direction, type and attributes default to 3, 2 and 0.
  return Append(call, call.args[0],
                Record(dn, {{"objectClass", "trustedDomain"}, {"trustPartner", partner}, {"flatName", call.args[2]},
                            {"trustDirection", call.Option("--direction", "3")},
                            {"trustType", call.Option("--type", "2")},
                            {"trustAttributes", call.Option("--attributes", "0")},
                            {"securityIdentifier", call.Option("--sid")}}));
}

int AddSite(Invocation& call) {
  const std::string& site = call.args[1];
  std::string dn = "CN=" + platform::EscapeDnValue(site) + ",CN=Sites,CN=Configuration," + RootDn(call.args[0]);
  return Append(call, call.args[0], Record(dn, {{"objectClass", "site"}, {"cn", site}}));
}

int AddSubnet(Invocation& call) {
  auto domain = platform::FindDomain(call.args[0]);
  // A known domain must hold the named site, whose dn becomes siteObject; for an unknown domain
  // the lookup is skipped and Append reports the domain.
  const platform::DirectorySite* site = domain ? domain->FindSite(call.args[2]) : nullptr;
  if (domain && !site) return Fail(call, "unknown site " + call.args[2] + " in " + call.args[0]);
  const std::string& prefix = call.args[1];
  std::string dn = "CN=" + platform::EscapeDnValue(prefix) + ",CN=Subnets,CN=Sites,CN=Configuration," + RootDn(call.args[0]);
  return Append(call, call.args[0],
                Record(dn, {{"objectClass", "subnet"}, {"cn", prefix}, {"siteObject", site ? site->dn : ""}}));
}

int AddSchema(Invocation& call) {
  std::string kind = call.Option("--kind", "attribute");
  const std::string& guid = call.args[1];
  const std::string& name = call.args[2];
  std::string root = RootDn(call.args[0]);
  std::string rdn = "CN=" + platform::EscapeDnValue(name);
  // Classes and attributes go under the schema container, keyed by schemaIDGUID; rights and
  // property sets go under Extended-Rights, keyed by rightsGuid, with validAccesses 256 for a
  // right and 48 for a property set; any other --kind fails with status 1.
  if (kind == "class" || kind == "attribute")
    return Append(call, call.args[0],
                  Record(rdn + ",CN=Schema,CN=Configuration," + root,
                         {{"objectClass", kind == "class" ? "classSchema" : "attributeSchema"},
                          {"lDAPDisplayName", name}, {"schemaIDGUID", guid}}));
  if (kind == "right" || kind == "property-set")
    return Append(call, call.args[0],
                  Record(rdn + ",CN=Extended-Rights,CN=Configuration," + root,
                         {{"objectClass", "controlAccessRight"}, {"displayName", name}, {"rightsGuid", guid},
                          {"validAccesses", kind == "right" ? "256" : "48"}}));
  return Fail(call, "--kind is class, attribute, right or property-set");
}

int AddLocalAccount(Invocation& call) {
  auto folder = platform::FindComputer(call.args[0]);
  if (!folder) return Fail(call, "unknown computer " + call.args[0]);
  // The normalized SID text becomes the key in [Accounts], and an empty result means the argument
  // was not a SID.
  std::string sid = platform::NormalizeSidText(call.args[1]);
  if (sid.empty()) return Fail(call, "not a SID: " + call.args[1]);
  std::string value = call.args[2];
  // A line break would split the host.ini entry, so the name must be one non-empty line; with
  // --kind the value becomes NAME,Kind, for example Admins,Group.
  if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
    return Fail(call, "an account name is one line of text");
  if (call.Has("--kind")) value += "," + call.Option("--kind");
  if (!platform::WritePrivateProfileString("Accounts", sid.c_str(), value.c_str(), *folder / "host.ini"))
    return Fail(call, "cannot write " + (*folder / "host.ini").string());
  return 0;
}

// Prints each domain that loads as its NetBIOS name, DNS name and file name, separated by tabs,
// then each problem as file:line: message on standard error; any problem makes the status 1.
int Check(Invocation& call) {
  std::vector<platform::DirectoryProblem> problems;
  for (const auto& domain : platform::LoadDirectory(&problems))
    call.out << domain->netbiosName << "\t" << domain->dnsName << "\t" << domain->file.filename().string() << "\n";
  for (const auto& p : problems)
    call.err << p.file.filename().string() << ":" << p.line << ": " << p.message << "\n";
  return problems.empty() ? 0 : 1;
}

// minArgs equals maxArgs for every command, so each takes an exact count; only add-computer has a
// flag, --controller, which takes no value.
constexpr Command kCommands[] = {
    {"add-domain", "NETBIOS DNSNAME [--sid S-1-5-21-...]", "creates <site>/directory/NETBIOS.ldif for a new domain", "",
     2, 2, AddDomain},
    {"add-computer",
     "DOMAIN NAME [--controller] [--flags N] [--dns HOST] [--sid SID] [--site SITE] [--coverage SITE,...] [--os TEXT]",
     "adds a computer account (a controller carries userAccountControl 532480 unless --flags says otherwise)",
     "--controller", 2, 2, AddComputer},
    {"add-user", "DOMAIN SAMNAME [--sid SID] [--display TEXT] [--upn NAME] [--flags N]", "adds a user account", "", 2, 2,
     AddUser},
    {"add-group", "DOMAIN SAMNAME [--sid SID] [--group-type N]", "adds a group account", "", 2, 2, AddGroup},
    {"add-trust", "DOMAIN PARTNER_DNS PARTNER_NETBIOS [--direction 1|2|3] [--type N] [--attributes N] [--sid SID]",
     "adds a trust of DOMAIN", "", 3, 3, AddTrust},
    {"add-site", "DOMAIN SITE", "adds a site", "", 2, 2, AddSite},
    {"add-subnet", "DOMAIN PREFIX SITE", "adds an IPv4 subnet (such as 127.0.1.0/24) of a site", "", 3, 3, AddSubnet},
    {"add-schema", "DOMAIN GUID NAME [--kind class|attribute|right|property-set]", "adds a schema GUID and its name",
     "", 3, 3, AddSchema},
    {"add-local-account", "COMPUTER SID NAME [--kind User|Group|Alias|WellKnownGroup|Computer]",
     "lists a local account of a computer in its host.ini [Accounts]", "", 3, 3, AddLocalAccount},
    {"check", "", "lists the domains that load and reports each file that does not, with its line", "", 0, 0, Check},
};

constexpr Topic kTopic{"directory", "domains of the site's directory files and local accounts", kCommands};

}  // namespace

const Topic& DirectoryTopic() { return kTopic; }

}  // namespace vardel::site
