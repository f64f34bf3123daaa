// Backup.dat: the syslog messages kept from one run to the next, as records of a
// five-digit length and that many bytes of StoredSyslogText.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "console/core/MessageStores.h"

namespace vardel {

/// The file's bytes for the store: one record per slot with a text that is not blank,
/// in slot order, the text trimmed of blanks and without NUL characters.
std::string EncodeBackupRecords(const SyslogStore& store);

struct BackupRecords {
  std::vector<std::string> texts;     ///< texts of 20 bytes or more, in file order
  std::vector<std::string> problems;  ///< what was skipped, one description each
};

/// Reads records until the end. A record shorter than 20 bytes is skipped whole; a
/// length field that is not five digits, or a text cut short by the end of the file,
/// ends the reading with a problem (everything before it is kept).
BackupRecords DecodeBackupRecords(std::string_view bytes);

/// Writes Backup.dat aside, brings it to disk and renames it into place, so the messages
/// on disk are never lost to a failed save or a crash during one. False with error (the
/// Win32 number and its text) when it fails.
bool SaveBackupFile(const std::filesystem::path& path, const SyslogStore& store, std::string& error);

/// The file's bytes; a missing file is created empty. False with error when it cannot
/// be read.
bool ReadBackupFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

}  // namespace vardel
