// The domain dialogs' rules as tables: the name check with the directory's answers, the
// organisational unit the OU source needs, one mapping per computer, the refused keys.
#include "admin/core/DomainDialogRules.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vardel {
namespace {

// Dotted names are checked differently on the two system paths. On Windows 2000 or later the name
// goes through both lookups: first domain to controller, then controller to primary domain. An
// answer there gives PassAs with that NetBIOS name. An empty answer at either step gives
// ControllerNotFound. Before Windows 2000, any period, even in "A.B", leads to AskAboutPeriod.
// Names without a period pass unchanged on both paths.
TEST(DomainNameCheckTest, DnsNamesBecomeTheirControllersNetbiosName) {
  // The directory knows corp.example.com, whose controller DC1 is in domain CORP; the
  // controller of lab.example.com answers no primary domain.
  const DomainLookups directory{
      [](const std::string& domain) -> std::string {
        if (domain == "corp.example.com") return "DC1";
        if (domain == "lab.example.com") return "LABDC";
        return {};
      },
      [](const std::string& controller) -> std::string { return controller == "DC1" ? "CORP" : ""; }};
  // netbios stays empty for every outcome except PassAs, so a stray name on any other outcome
  // fails the case.
  struct Case {
    const char* name;
    bool win2000;
    DomainNameCheck::Outcome outcome;
    const char* netbios;
  } cases[] = {
      {"CORP", true, DomainNameCheck::Pass, ""},
      {"WORKGROUP", false, DomainNameCheck::Pass, ""},
      {"corp.example.com", true, DomainNameCheck::PassAs, "CORP"},
      {"lab.example.com", true, DomainNameCheck::ControllerNotFound, ""},
      {"nowhere.example.com", true, DomainNameCheck::ControllerNotFound, ""},
      {"corp.example.com", false, DomainNameCheck::AskAboutPeriod, ""},
      {"A.B", false, DomainNameCheck::AskAboutPeriod, ""},
  };
  for (const Case& c : cases) {
    // The trace names the system path, because corp.example.com appears once for each path with
    // different outcomes.
    SCOPED_TRACE(std::string(c.name) + (c.win2000 ? " on Windows 2000 or later" : " before Windows 2000"));
    const DomainNameCheck check = CheckDomainName(c.name, c.win2000, directory);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.netbiosName, c.netbios);
  }
  // Without a directory object nothing is found.
  EXPECT_EQ(CheckDomainName("corp.example.com", true, {}).outcome, DomainNameCheck::ControllerNotFound);
  // The message is compared word for word, including the double space between its sentences.
  EXPECT_EQ(ControllerNotFoundMessage(),
            "Vardel could not locate the domain controller for the domain you have entered.  Please make sure your "
            "domain is spelled correctly.");
}

// Only option 2 looks at the unit. Options 0 and 1 accept an empty unit, and option 0 with a unit
// is not refused either.
TEST(ComputerSourceTest, TheOrganisationalUnitOptionNeedsAUnit) {
  struct Case {
    int option;
    const char* unit;
    bool refused;
  } cases[] = {{0, "", false}, {1, "", false}, {2, "Servers", false}, {2, "", true}, {0, "Servers", false}};
  for (const Case& c : cases) {
    // The result is an optional message: present means refused, and its text is the one shown to
    // the user.
    const auto problem = ComputerSourceProblem(c.option, c.unit);
    EXPECT_EQ(problem.has_value(), c.refused) << c.option << " '" << c.unit << "'";
    if (problem) {
      EXPECT_EQ(*problem, "You must select an organizational unit with the current computer retrieval option selected!");
    }
  }
}

// The lookup ignores case and returns the row's own spelling, so "srv1" finds "SRV1". An empty
// name matches no row.
TEST(CustomMappingTest, AComputerIsMappedOnceWhateverItsCase) {
  const std::vector<std::string> rows = {"SRV1", "10.0.0.7", "Lab-PC"};
  struct Case {
    const char* computer;
    std::optional<std::string> row;
  } cases[] = {{"srv1", "SRV1"}, {"LAB-PC", "Lab-PC"}, {"10.0.0.7", "10.0.0.7"}, {"SRV2", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(MappedComputer(rows, c.computer), c.row) << c.computer;
  EXPECT_EQ(AlreadyMappedMessage("SRV1"),
            "Computer SRV1 has already been mapped to a custom domain.  To remap it, remove it before adding it again.");
}

// Refused are the space, the double quote, the symbols from '#' to ',' and the forward slash. The
// backslash, colon, pipe, '@', '-' and '.' are accepted. A failing character is printed as its
// code point.
TEST(CustomMappingTest, TheBoxesRefuseBlanksQuotesAndSeparatorsOfPaths) {
  for (char32_t c : std::u32string_view(U" \"#$%&'()*+,/")) EXPECT_TRUE(IsRefusedMappingCharacter(c)) << static_cast<int>(c);
  for (char32_t c : std::u32string_view(U"!-._|:;azAZ09\\@")) EXPECT_FALSE(IsRefusedMappingCharacter(c)) << static_cast<int>(c);
}

}  // namespace
}  // namespace vardel
