// Computers of a site: creating one with its Windows version and listing them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel::site {

/// What "computer add" sets; empty fields leave what the computer already has.
struct ComputerSpec {
  std::string name;
  std::string version;      ///< CurrentVersion, "5.2"
  std::string productName;  ///< empty: the usual server name of the version
  std::string build;        ///< CurrentBuildNumber
  std::string domain;       ///< host.ini [Host] Domain
  std::string address;      ///< host.ini [Host] Address
};

struct ComputerInfo {
  std::string name;
  std::string version;
  std::string productName;
  std::string domain;
  std::string address;
};

/// The server product of a version number ("5.2" gives "Windows Server 2003"); empty
/// for a version this table does not know.
std::string DefaultProductName(std::string_view version);

/// Creates hosts/<NAME> with its Windows folder and writes the given facts into its
/// registry and host.ini. false and *error on failure.
bool AddComputer(const ComputerSpec& spec, std::string* error);

/// Every computer folder of the site, in name order.
std::vector<ComputerInfo> ListComputers();

}  // namespace vardel::site
