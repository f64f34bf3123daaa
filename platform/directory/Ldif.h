// A reader for the subset of LDIF (RFC 2849) that the site's directory files use:
// content records only, with comments, folded lines and base64 values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct LdifAttribute {
  std::string name;    // as written, options (";binary") removed
  std::string value;   // decoded bytes
  bool base64 = false; // written as "name:: ..."
  int line = 0;        // 1-based line where the attribute starts
};

struct LdifEntry {
  std::string dn;
  int line = 0;  // line of the "dn:" line
  std::vector<LdifAttribute> attributes;

  /// Every value of an attribute (names compared without regard to case), in file order.
  std::vector<const LdifAttribute*> All(std::string_view name) const;
  /// The first value of an attribute, or nullptr.
  const LdifAttribute* First(std::string_view name) const;
  /// The first value's text, or fallback.
  std::string Text(std::string_view name, std::string_view fallback = {}) const;
  /// True when objectClass holds cls.
  bool HasClass(std::string_view cls) const;
};

struct LdifError {
  int line = 0;
  std::string message;
};

/// Parses LDIF text. On failure returns false with the first problem and its line;
/// entries then holds nothing.
bool ParseLdif(std::string_view text, std::vector<LdifEntry>* entries, LdifError* error);

/// Decodes standard base64 (RFC 4648, padding required for partial groups, no other
/// characters); false on malformed input.
bool DecodeBase64(std::string_view text, std::string* bytes);

/// Standard base64 with padding.
std::string EncodeBase64(std::string_view bytes);

/// One "name: value" line with its line end; values that LDIF cannot carry as they are
/// (a leading space, colon or "<", a trailing space, control or non-ASCII bytes) are
/// written "name:: base64".
std::string FormatLdifAttribute(std::string_view name, std::string_view value);

/// Escapes a value for use inside a distinguished name (RFC 4514 specials).
std::string EscapeDnValue(std::string_view value);

}  // namespace platform
