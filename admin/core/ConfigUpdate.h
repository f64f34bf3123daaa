// The one-time update of configuration databases that lack the third operating-system
// row: INSERT statements shipped in a file beside the configuration program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ado/Connection.h"

namespace vardel {

/// The update file, looked for in the configuration program's folder.
inline constexpr std::string_view kConfigUpdateFile = "configupdate01.dat";

/// What ApplyConfigUpdate did.
enum class ConfigUpdateResult {
  NotNeeded,  ///< OSTypes already has the row with Index 3; the file was not read
  NoFile,     ///< the file is missing or cannot be read
  Applied,    ///< every line ran, the transaction was committed and the file deleted
  Refused,    ///< a line is shorter than 10 characters or does not begin with "INSERT"
  Failed,     ///< a statement failed; nothing applied (or the database could not be asked)
};

struct ConfigUpdateOutcome {
  ConfigUpdateResult result;
  std::string line;   ///< the line refused or failing; "" otherwise
  std::string error;  ///< the database's error text of a failure
};

/// Applies kConfigUpdateFile in programFolder when OSTypes has no row with Index 3.
/// Every line must be at least 10 characters long and begin with "INSERT" (case
/// matters), else nothing runs and the file stays (Refused). The lines run in one
/// transaction: when one fails, nothing is applied, the file stays for the next start,
/// and the failure is written as an error record under "Vardel Service" into the local
/// Application log (Failed, with the line and the error). Applied deletes the file; a
/// failing deletion is passed over. When the database cannot be asked whether the update
/// is needed (a closed connection) nothing is tried: Failed with an empty line and no
/// record, as start-up goes on without a word when the database is missing.
ConfigUpdateOutcome ApplyConfigUpdate(platform::ado::Connection& connection,
                                      const std::filesystem::path& programFolder);

}  // namespace vardel
