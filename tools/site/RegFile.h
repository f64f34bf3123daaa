// Registry Editor files ("Windows Registry Editor Version 5.00"): parsing, writing, and
// applying them to or reading them from a computer's registry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace vardel::site {

using platform::DWORD;
using platform::HKEY;

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

/// One value line: "name"=data, @=data (name empty), or "name"=- (remove).
struct RegFileValue {
  std::string name;
  DWORD type = platform::REG_SZ;
  std::string data;  ///< as the registry stores it: UTF-8 text with its zero, 4-byte DWORD, bytes
  bool remove = false;
};

/// One key section: [path] or [-path] (remove with its subkeys).
struct RegFileKey {
  std::string path;  ///< with its root, e.g. "HKEY_LOCAL_MACHINE\Software\QuillonSoft"
  bool remove = false;
  std::vector<RegFileValue> values;
};

/// A line the parser could not use; the rest of the file is still read.
struct RegFileProblem {
  int line = 0;
  std::string message;
};

struct RegFileDocument {
  std::vector<RegFileKey> keys;
  std::vector<RegFileProblem> problems;
};

/// Text of a .reg file from its bytes: UTF-16LE with a byte-order mark, or UTF-8 (with or
/// without its mark).
std::string DecodeRegFileBytes(std::span<const std::uint8_t> bytes);
/// The bytes of a .reg file: UTF-16LE with a byte-order mark as the Registry Editor
/// writes it, or UTF-8.
std::string EncodeRegFileBytes(std::string_view text, bool utf16);

/// Parses the text. A file that does not begin with the header (or "REGEDIT4") yields
/// one problem and no keys; a bad line yields a problem and is skipped.
RegFileDocument ParseRegFile(std::string_view text);
/// Writes the keys as .reg text with CRLF line ends.
std::string FormatRegFile(std::span<const RegFileKey> keys);

/// "HKLM\x", "HKEY_LOCAL_MACHINE\x", "HKCR\x" ... into the root and the path below it.
bool SplitRootPath(std::string_view full, HKEY* root, std::string* subKey);
/// The root's long name, "HKEY_LOCAL_MACHINE".
std::string_view RootName(HKEY root);

/// Applies the document to computer's registry. Values of a key that cannot be created,
/// and values the registry refuses, are reported as problems and skipped.
std::vector<RegFileProblem> ApplyRegFile(std::string_view computer, const RegFileDocument& document);

/// The key (given with its root) and every key below it, values in the order written.
/// A Win32 status: ERROR_SUCCESS, or why the key cannot be read.
platform::LONG ReadRegistryTree(std::string_view computer, std::string_view fullPath,
                                std::vector<RegFileKey>* keys);

/// Deletes a key and everything below it.
platform::LONG DeleteRegistryTree(HKEY root, std::string_view subKey);

}  // namespace vardel::site
