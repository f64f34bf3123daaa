// Backup.dat records.
#include "console/core/BackupFile.h"

#include "console/core/ConsoleMessage.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/FileAside.h"
#include "platform/core/SystemMessages.h"
#include "platform/core/Text.h"

namespace vardel {

// Walks every slot up to HighestSlot. Blank slots leave no record, so slot numbers are not kept in
// the file. Example: a 23-byte text becomes "00023" followed by its 23 bytes.
std::string EncodeBackupRecords(const SyslogStore& store) {
  std::string out;
  for (std::int32_t slot = 0; slot <= store.HighestSlot(); ++slot) {
    const std::string& stored = store.Text(slot);
    if (IsBlank(stored)) continue;
    std::string text;
    // Trimming and dropping NULs happen before the length is written, so the field counts only the
    // bytes stored.
    for (char c : platform::TrimBlanks(stored))
      if (c != '\0') text.push_back(c);
    // The length field holds five digits; a longer text cannot be framed and is cut.
    if (text.size() > 99999) text.resize(99999);
    char length[8];
    std::snprintf(length, sizeof length, "%05zu", text.size());
    out += length;
    out += text;
  }
  return out;
}

// Each problem text gives the byte offset of the length field it concerns, so a damaged file can
// be located.
BackupRecords DecodeBackupRecords(std::string_view bytes) {
  BackupRecords records;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 5) {
      records.problems.push_back("A length field at byte " + std::to_string(pos) + " is cut short by the end of the file.");
      break;
    }
    std::size_t length = 0;
    bool digits = true;
    for (std::size_t i = 0; i < 5; ++i) {
      const char c = bytes[pos + i];
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
      // The length is accumulated even over a non-digit. The digits flag decides whether the value
      // is used at all.
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!digits) {
      records.problems.push_back("The length field at byte " + std::to_string(pos) + " is not a number.");
      break;
    }
    pos += 5;
    if (bytes.size() - pos < length) {
      records.problems.push_back("The record at byte " + std::to_string(pos - 5) + " is cut short by the end of the file.");
      break;
    }
    // A record under 20 bytes is skipped, but its bytes are still stepped over, so reading resumes
    // at the next length field.
    if (length >= 20)
      records.texts.emplace_back(bytes.substr(pos, length));
    else
      records.problems.push_back("The record at byte " + std::to_string(pos - 5) + " is too short to be a message.");
    pos += length;
  }
  return records;
}

bool SaveBackupFile(const std::filesystem::path& path, const SyslogStore& store, std::string& error) {
  const platform::DWORD code = platform::ReplaceFileContents(path, EncodeBackupRecords(store));
  if (code == platform::ERROR_SUCCESS) return true;
  const std::string text(platform::Trim(platform::SystemMessageText(code)));
  // Uses the system's text for the code, or the code's name when that text is empty, after "Error
  // # <code>:" and a tab.
  error = "Error # " + std::to_string(code) + ":\t" + (text.empty() ? std::string(platform::Win32ErrorName(code)) : text);
  return false;
}

bool ReadBackupFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be determined, is created empty and read as no
  // bytes.
  if (!std::filesystem::exists(path, ec)) {
    std::ofstream create(path, std::ios::binary);
    if (!create) {
      error = "Error # " + std::to_string(errno) + ":\t" + std::strerror(errno);
      return false;
    }
    bytes.clear();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Error # " + std::to_string(errno) + ":\t" + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return true;
}

}  // namespace vardel
