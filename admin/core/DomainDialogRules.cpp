// The domain dialogs' rules.
#include "admin/core/DomainDialogRules.h"

#include "platform/core/Text.h"

namespace vardel {

// A name without a period passes before the Windows version is consulted. A lookup function that
// is missing counts as an empty result, which leads to ControllerNotFound. For example,
// "corp.example.com" with controller "DC1" and primary domain "CORP" gives PassAs "CORP".
DomainNameCheck CheckDomainName(const std::string& name, bool isWin2000OrLater, const DomainLookups& lookups) {
  if (name.find('.') == std::string::npos) return {DomainNameCheck::Pass, {}};
  if (!isWin2000OrLater) return {DomainNameCheck::AskAboutPeriod, {}};
  const std::string controller = lookups.flatControllerName ? lookups.flatControllerName(name) : std::string();
  const std::string netbios =
      controller.empty() || !lookups.primaryDomainName ? std::string() : lookups.primaryDomainName(controller);
  if (netbios.empty()) return {DomainNameCheck::ControllerNotFound, {}};
  return {DomainNameCheck::PassAs, netbios};
}

std::string ControllerNotFoundMessage() {
  std::string text =
      "APPNAME could not locate the domain controller for the domain you have entered.  Please make sure your domain "
      "is spelled correctly.";
  // Each "APPNAME" (7 characters) is replaced by "Vardel".
  for (std::size_t at; (at = text.find("APPNAME")) != std::string::npos;) text.replace(at, 7, "Vardel");
  return text;
}

// Only option 2 is checked. Every other option passes whatever the unit is.
std::optional<std::string> ComputerSourceProblem(int option, std::string_view organisationalUnit) {
  if (option == 2 && organisationalUnit.empty())
    return "You must select an organizational unit with the current computer retrieval option selected!";
  return std::nullopt;
}

// The stored row's text is returned rather than the argument, so the message shows the spelling
// that is already listed.
std::optional<std::string> MappedComputer(const std::vector<std::string>& mappedComputers, std::string_view computer) {
  for (const std::string& row : mappedComputers)
    if (platform::EqualsNoCase(row, computer)) return row;
  return std::nullopt;
}

std::string AlreadyMappedMessage(std::string_view rowText) {
  return "Computer " + std::string(rowText) +
         " has already been mapped to a custom domain.  To remap it, remove it before adding it again.";
}

bool IsRefusedMappingCharacter(char32_t character) {
  // 34 to 44 covers the double quote through the comma. The characters 33, 45 and 46 between these
  // ranges are accepted.
  return character == 32 || (character >= 34 && character <= 44) || character == 47;
}

}  // namespace vardel
