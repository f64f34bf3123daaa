// The rules of the three domain dialogs: the check of a default domain's name (a DNS name
// becomes the NetBIOS name of its controller's domain), the organisational unit the
// computer-source dialog needs, the one mapping each computer may have, and the keys the
// custom-domain boxes refuse.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// What the default-domain dialog's OK does with the name in its box.
struct DomainNameCheck {
  enum Outcome {
    Pass,                ///< the name is stored as it is (in upper case)
    PassAs,              ///< the box takes netbiosName, which is stored
    ControllerNotFound,  ///< the controller-not-found message; the dialog stays open
    AskAboutPeriod,      ///< ask whether the NetBIOS name holds a period: Yes passes, No stays
  } outcome = Pass;
  std::string netbiosName;
};
/// The lookups the check asks of the directory: the flat name of a controller of a
/// domain (empty when none is found) and the NetBIOS name of a controller's primary
/// domain (empty when it cannot be read).
struct DomainLookups {
  std::function<std::string(const std::string& domain)> flatControllerName;
  std::function<std::string(const std::string& controller)> primaryDomainName;
};
/// A name without "." passes. One with "." on Windows 2000 or later is looked up: its
/// controller's primary domain's NetBIOS name replaces it, or the controller is not
/// found. Before Windows 2000 the user is asked whether the NetBIOS name has a period.
DomainNameCheck CheckDomainName(const std::string& name, bool isWin2000OrLater, const DomainLookups& lookups);
/// The controller-not-found message.
std::string ControllerNotFoundMessage();
inline constexpr std::string_view kPeriodQuestion =
    "You must enter the NetBIOS name of the domain (e.g. MYDOMAIN) before continuing.  Does the NetBIOS name of your "
    "domain contain a period (uncommon)?  If so, press 'Yes' to continue, 'No' to re-enter the NetBIOS name.";

/// The computer-source dialog's OK: option 2 (one organisational unit) needs one chosen.
/// The message that keeps the dialog open, or nullopt when OK may store the source.
std::optional<std::string> ComputerSourceProblem(int option, std::string_view organisationalUnit);

/// The mapping of computer already listed (compared without case): its row's text, or
/// nullopt when the computer is not mapped yet.
std::optional<std::string> MappedComputer(const std::vector<std::string>& mappedComputers, std::string_view computer);
/// The message that refuses a second mapping of the computer listed as rowText.
std::string AlreadyMappedMessage(std::string_view rowText);

/// The characters the custom-domain boxes refuse with a beep: the blank, the double
/// quote, # $ % & ' ( ) * + , and /.
bool IsRefusedMappingCharacter(char32_t character);

}  // namespace vardel
