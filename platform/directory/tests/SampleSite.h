// A small site of two domains for the directory tests: CORP (two controllers in two
// sites, a workstation, users, groups, a schema) and LAB (one controller), trusting each
// other.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace directory_samples {

// The CORP domain. It is named by nETBIOSName and also by dnsRoot, which lets tests use either
// name. DC1 and DC2 sit in the Domain Controllers OU and WS1 under Computers. Two trustedDomain
// entries name LAB and OLDNT. The HQ and Branch subnets cover the addresses host.ini gives DC1
// (127.0.1.x) and DC2 and WS1 (127.0.2.x). Values after "::" are base64, and one dn is folded over
// two lines.
inline constexpr std::string_view kCorpLdif = R"(version: 1
# The CORP domain.
dn: DC=corp,DC=example,DC=com
objectClass: top
objectClass: domainDNS
nETBIOSName: CORP
dnsRoot: corp.example.com
objectSid:: AQQAAAAAAAUVAAAA6QMAAOoDAADrAwAA

dn: CN=DC1,OU=Domain Controllers,DC=corp,DC=example,DC=com
objectClass: top
objectClass: computer
cn: DC1
sAMAccountName: DC1$
dNSHostName: dc1.corp.example.com
userAccountControl: 532480
objectSid: S-1-5-21-1001-1002-1003-1000
msDS-SiteName: HQ

dn: CN=DC2,OU=Domain Controllers,DC=corp,DC=example,DC=com
objectClass: computer
cn: DC2
dNSHostName: dc2.corp.example.com
userAccountControl: 8192
objectSid: S-1-5-21-1001-1002-1003-1001
msDS-SiteName: Branch
siteCoverage: HQ

dn: CN=WS1,CN=Computers,DC=corp,DC=example,DC=com
objectClass: computer
cn: WS1
userAccountControl: 4096
objectSid: S-1-5-21-1001-1002-1003-1102

dn: CN=John Smith,CN=Users,DC=corp,DC=example,DC=com
objectClass: user
sAMAccountName: jsmith
displayName: John Smith
userPrincipalName: jsmith@corp.example.com
objectSid: S-1-5-21-1001-1002-1003-1105
objectGUID: 3f2504e0-4f89-11d3-9a0c-0305e82c3301

dn: CN=Domain Admins,CN=Users,DC=corp,DC=example,DC=com
objectClass: group
sAMAccountName: Domain Admins
groupType: -2147483646
objectSid: S-1-5-21-1001-1002-1003-512

dn: CN=LAB.example.com,CN=System,DC=corp,DC=example,DC=com
objectClass: trustedDomain
trustPartner: lab.example.com
flatName: LAB
trustDirection: 3
trustType: 2
trustAttributes: 4
securityIdentifier: S-1-5-21-2001-2002-2003

dn: CN=OLDNT,CN=System,DC=corp,DC=example,DC=com
objectClass: trustedDomain
trustPartner: OLDNT
flatName: OLDNT
trustDirection: 1
trustType: 1

dn: CN=HQ,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: site
cn: HQ

dn: CN=Branch,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: site
cn: Branch

dn: CN=127.0.1.0/24,CN=Subnets,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: subnet
cn: 127.0.1.0/24
siteObject: CN=HQ,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com

dn: CN=127.0.2.0/24,CN=Subnets,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: subnet
cn: 127.0.2.0/24
siteObject: CN=Branch,CN=Sites,CN=Configuration,DC=corp,DC=example,DC=com

dn: CN=User,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: classSchema
lDAPDisplayName: user
schemaIDGUID:: unqWv+YN0BGihQCqADBJ4g==

dn: CN=Computer,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: classSchema
lDAPDisplayName: computer
schemaIDGUID: bf967a86-0de6-11d0-a285-00aa003049e2

dn: CN=Member,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: attributeSchema
lDAPDisplayName: member
schemaIDGUID: bf9679c0-0de6-11d0-a285-00aa003049e2

dn: CN=Personal-Information,CN=Extended-Rights,CN=Configuration,DC=corp,DC=e
 xample,DC=com
objectClass: controlAccessRight
displayName: Personal Information
rightsGuid: 77b5b886-944a-11d1-aebd-0000f80367c1
validAccesses: 48

dn: CN=User-Force-Change-Password,CN=Extended-Rights,CN=Configuration,DC=corp,DC=example,DC=com
objectClass: controlAccessRight
displayName: Reset Password
rightsGuid: 00299570-246d-11d0-a768-00aa006e0529
validAccesses: 256
)";

// The LAB domain: one controller, one user, and a trustedDomain entry pointing back at CORP. It
// has no version line, which the parser accepts.
inline constexpr std::string_view kLabLdif = R"(dn: DC=lab,DC=example,DC=com
objectClass: domainDNS
nETBIOSName: LAB
objectSid: S-1-5-21-2001-2002-2003

dn: CN=LABDC,OU=Domain Controllers,DC=lab,DC=example,DC=com
objectClass: computer
cn: LABDC
dNSHostName: labdc.lab.example.com
userAccountControl: 532480
objectSid: S-1-5-21-2001-2002-2003-1000

dn: CN=Lab Operator,CN=Users,DC=lab,DC=example,DC=com
objectClass: user
sAMAccountName: labop
objectSid: S-1-5-21-2001-2002-2003-1107

dn: CN=CORP.example.com,CN=System,DC=lab,DC=example,DC=com
objectClass: trustedDomain
trustPartner: corp.example.com
flatName: CORP
trustDirection: 3
trustType: 2
)";

// Writes text byte for byte, with no newline translation. Missing parent folders are made first,
// so tests can use it to write new host folders or overwrite existing files.
inline void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // call returns.
  std::ofstream(path, std::ios::binary) << text;
}

/// Writes both domain files and gives the controllers and the workstation folders with
/// host.ini (domain and address); the site root is root.
inline void WriteSampleSite(const std::filesystem::path& root) {
  // Each domain's file is named by its NetBIOS name under directory/.
  WriteText(root / "directory" / "CORP.ldif", kCorpLdif);
  WriteText(root / "directory" / "LAB.ldif", kLabLdif);
  // Each host gets a folder under hosts/ whose host.ini gives its domain's NetBIOS name and its
  // address.
  WriteText(root / "hosts" / "DC1" / "host.ini", "[Host]\nDomain=CORP\nAddress=127.0.1.10\n");
  WriteText(root / "hosts" / "DC2" / "host.ini", "[Host]\nDomain=CORP\nAddress=127.0.2.10\n");
  WriteText(root / "hosts" / "WS1" / "host.ini", "[Host]\nDomain=CORP\nAddress=127.0.2.55\n");
  // LABDC's address falls in neither CORP subnet.
  WriteText(root / "hosts" / "LABDC" / "host.ini", "[Host]\nDomain=LAB\nAddress=127.0.3.10\n");
}

}  // namespace directory_samples
