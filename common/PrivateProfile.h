// The INI file class: one object per file, every member works on INIFileName.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// Reads and writes one INI file through the profile functions. The listener console
/// uses the ten members from CreateINIFile to DeleteKey; the configuration program
/// uses CreateINIFile, GetStringValue, GetIntValue, WriteString and GetSectionSize.
class PrivateProfile {
 public:
  /// The file's path. A name without a folder names a file in the Windows folder; a
  /// Windows path ("C:\...", "\\NAME\C$\...") is found on the site; any other path is
  /// a path of this machine.
  std::string INIFileName;

  /// Creates the file empty, or empties an existing one; false when it cannot be
  /// created (a missing folder).
  bool CreateINIFile();
  /// True and the value when its length read through a 512-character buffer is 1 to
  /// 509; otherwise (missing, empty, 510 characters or more) false and an empty text.
  bool GetStringValue(std::string_view SectionName, std::string_view Keyname, std::string& StringValue);
  /// IntValue goes in as the default and comes out as the value's leading number (0
  /// when it does not begin with digits). Always true.
  bool GetIntValue(std::string_view SectionName, std::string_view Keyname, std::int32_t& IntValue);
  /// Writes Keyname=ValueName into the section, creating file, section and key as
  /// needed; true on success.
  bool WriteString(std::string_view SectionName, std::string_view Keyname, std::string_view ValueName);
  /// The names of all sections; false (Sections unchanged) when there are none.
  bool GetSectionNames(std::vector<std::string>& Sections);
  /// The key of each line of the section (a line without "=" whole). Returns false.
  bool GetKeyNames(std::vector<std::string>& KeyNames, std::string_view SectionName);
  /// Each line of the section, key=value. Returns false.
  bool GetEntries(std::vector<std::string>& Entries, std::string_view SectionName);
  /// The number of lines of the section that fit its 4095-character read.
  std::int32_t GetNumEntriesInSection(std::string_view SectionName);
  bool DeleteSection(std::string_view SectionNameToDelete);
  bool DeleteKey(std::string_view SectionName, std::string_view Keyname);
  /// The number of "=" characters in the first 30000 characters of the section.
  std::int32_t GetSectionSize(std::string_view SectionName);

  /// Where INIFileName lies on this machine.
  std::filesystem::path ResolvedPath() const;

 private:
  std::vector<std::string> SectionLines(std::string_view SectionName);
};

}  // namespace vardel
