// The custom domains file cdomain.ini beside the configuration program: mappings of a
// computer (or address) to a custom domain, "Computer<n>" = "COMPUTER|DOMAIN" in
// [Computers] for n from 1 to "NumComputers" of [General].
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/PrivateProfile.h"

namespace vardel {

/// The prefix of a custom domain's entry in a domain list and of its Domain value.
inline constexpr std::string_view kCustomPrefix = "CUSTOM: ";
/// The separator of a mapping's two names.
inline constexpr char kMappingSeparator = '|';

/// One entry of the file.
struct CustomDomainMapping {
  std::string computer;  ///< the text before the first "|"
  std::string domain;    ///< the text after it, up to a further "|"
  bool separated = false;  ///< whether the entry held a "|" at all
};

/// Splits an entry at its first "|"; the domain part ends at a second "|".
CustomDomainMapping SplitMapping(std::string_view value);

/// The text that refuses a mapping of computer to domain, or empty when it can be
/// stored: an empty name, a name holding the separator (which would move the boundary
/// between the two names when the file is read back), or a computer name that no
/// computer can have.
std::string MappingProblem(std::string_view computer, std::string_view domain);

/// ProgramFolder()/cdomain.ini
std::filesystem::path CustomDomainsPath();

/// The file through the INI class; every reader first makes sure it exists.
class CustomDomainsFile {
 public:
  /// On CustomDomainsPath().
  CustomDomainsFile();
  explicit CustomDomainsFile(const std::filesystem::path& path);

  /// A missing or empty file is created empty with "NumComputers" = "0" in [General].
  /// False when it could not be created.
  bool EnsureExists();
  /// "NumComputers" of [General] (0 when missing).
  std::int32_t Count();
  /// The entries "Computer1" to "Computer<NumComputers>" that can be read, in order
  /// (after EnsureExists).
  std::vector<CustomDomainMapping> ReadEntries();
  /// Writes the mappings as "Computer<n>" = upper computer "|" upper domain, n from 1,
  /// then "NumComputers" = their count. Keys above the count stay in the file and are
  /// never read. The file is replaced whole. False, leaving the file as it was, when a
  /// mapping holds the separator in one of its names, or when a write fails; LastError()
  /// tells why.
  bool Save(const std::vector<CustomDomainMapping>& mappings);
  const std::string& LastError() const { return lastError_; }

 private:
  PrivateProfile file_;
  std::string lastError_;
};

/// The domain-list entries of the custom domains: "CUSTOM: " followed by each domain
/// part in upper case, once each (no case), in the order of their first mappings;
/// entries without "|" give none.
std::vector<std::string> CustomDomainEntries();

/// The computers the file maps to a domain text: the text with every "CUSTOM: "
/// removed is compared with each mapping's domain part (no case); the matching
/// computer parts in upper case, in file order.
std::vector<std::string> CustomDomainComputers(std::string_view domainText);

}  // namespace vardel
