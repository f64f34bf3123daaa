// LDIF content records (RFC 2849 subset).
#include "platform/directory/Ldif.h"

#include <cctype>

#include "platform/core/Text.h"

namespace platform {

// Collects pointers into attributes, so they stay valid only while the entry's attribute vector is
// not modified or destroyed; an unknown name gives an empty vector.
std::vector<const LdifAttribute*> LdifEntry::All(std::string_view name) const {
  std::vector<const LdifAttribute*> out;
  for (const auto& a : attributes)
    if (EqualsNoCase(a.name, name)) out.push_back(&a);
  return out;
}

const LdifAttribute* LdifEntry::First(std::string_view name) const {
  for (const auto& a : attributes)
    if (EqualsNoCase(a.name, name)) return &a;
  return nullptr;
}

// Returns a copy of the first match's decoded value; the fallback is used only when the attribute
// is absent, not when its value is empty.
std::string LdifEntry::Text(std::string_view name, std::string_view fallback) const {
  const LdifAttribute* a = First(name);
  return a ? a->value : std::string(fallback);
}

bool LdifEntry::HasClass(std::string_view cls) const {
  for (const auto* a : All("objectClass"))
    if (EqualsNoCase(Trim(a->value), cls)) return true;
  return false;
}

// Decodes in groups of four characters into a local string and assigns *bytes only after the whole
// text has been checked, so a failure leaves *bytes as it was. Empty text succeeds with no bytes.
bool DecodeBase64(std::string_view text, std::string* bytes) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Unpadded input is rejected: "TWE" (3 characters) fails even though a padded form would decode.
  if (text.size() % 4 != 0) return false;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only in the last group, only at its end.
        if (i + 4 != text.size() || k < 2) return false;
        v[k] = 0;
        ++pad;
      } else {
        // A data character after '=' in the same group, as in "AB=C", is rejected.
        if (pad) return false;
        v[k] = value(c);
        if (v[k] < 0) return false;
      }
    }
    // Padding characters count as 0 here. One '=' keeps the top two of the three bytes, two '='
    // keep only the top byte.
    std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  *bytes = std::move(out);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each three input bytes become four characters; a final group of one byte ends in "==" and one
  // of two bytes in "=". For example, 4 bytes give 8 characters ending "==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::string FormatLdifAttribute(std::string_view name, std::string_view value) {
  // An empty value counts as safe and is written "name: " with nothing after it.
  bool safe = value.empty() || (value.front() != ' ' && value.front() != ':' && value.front() != '<' &&
                                value.back() != ' ');
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) safe = false;
  if (safe) return std::string(name) + ": " + std::string(value) + "\n";
  return std::string(name) + ":: " + EncodeBase64(value) + "\n";
}

std::string EscapeDnValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Leading space or '#' and a trailing space are escaped only at those positions; each special
    // character is prefixed with a single backslash, never hex-escaped.
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=' ||
                   (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (special) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// A line after folding, with the 1-based number of its first physical line, so errors point at
// where the attribute starts.
struct LogicalLine {
  std::string text;
  int line = 0;
};

bool IsAttributeNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ';';
}

// One "name: value" / "name:: base64" line.
bool ParseAttributeLine(const LogicalLine& l, LdifAttribute* attr, LdifError* error) {
  auto fail = [&](std::string message) {
    error->line = l.line;
    error->message = std::move(message);
    return false;
  };
  // Only the first colon splits name from value, so colons inside the value stay in it.
  std::size_t colon = l.text.find(':');
  if (colon == std::string::npos) return fail("expected \"name: value\"");
  std::string_view name(l.text.data(), colon);
  if (name.empty()) return fail("attribute name missing");
  for (char c : name)
    if (!IsAttributeNameChar(c)) return fail("invalid attribute name \"" + std::string(name) + "\"");
  std::string_view rest(l.text);
  rest.remove_prefix(colon + 1);
  attr->line = l.line;
  // Options after ';' are dropped, so "userCertificate;binary" becomes "userCertificate"; a name
  // that starts with ';' is left empty and rejected.
  attr->name = std::string(name.substr(0, name.find(';')));
  if (attr->name.empty()) return fail("attribute name missing");
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    attr->base64 = true;
    if (!DecodeBase64(rest, &attr->value)) return fail("invalid base64 value of " + attr->name);
    return true;
  }
  // A '<' right after the colon marks a URL value, which is refused instead of being stored as
  // text.
  if (!rest.empty() && rest.front() == '<') return fail("URL values are not supported (" + attr->name + ")");
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  attr->value = std::string(rest);
  return true;
}

}  // namespace

bool ParseLdif(std::string_view text, std::vector<LdifEntry>* entries, LdifError* error) {
  entries->clear();
  // Editors on Windows start UTF-8 files with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Physical lines, CR LF or LF, joined into logical lines; comments dropped; blank
  // lines kept as record separators (an empty logical line).
  std::vector<LogicalLine> lines;
  bool inComment = false;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view raw = text.substr(pos, last ? std::string_view::npos : end - pos);
    pos = last ? text.size() + 1 : end + 1;
    if (last && raw.empty()) break;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A folded line drops exactly its first space and is glued to the previous logical line.
    // Inside a comment it is part of the comment and is dropped.
    if (!raw.empty() && raw.front() == ' ') {
      if (inComment) continue;
      // A fold right after a blank separator, or before any line, has nothing to continue.
      if (lines.empty() || lines.back().text.empty()) {
        error->line = lineNo;
        error->message = "continuation line without a line to continue";
        entries->clear();
        return false;
      }
      lines.back().text.append(raw.substr(1));
      continue;
    }
    // Any non-continuation line ends a comment, so the fold state resets here.
    inComment = !raw.empty() && raw.front() == '#';
    if (inComment) continue;
    lines.push_back({std::string(raw), lineNo});
  }

  std::size_t i = 0;
  // An optional "version: 1" line before the first record.
  while (i < lines.size() && lines[i].text.empty()) ++i;
  if (i < lines.size() && StartsWithNoCase(lines[i].text, "version:")) {
    // The text after "version:" must trim to exactly "1"; nothing has been added to entries yet,
    // so they remain empty on this failure.
    if (Trim(std::string_view(lines[i].text).substr(8)) != "1") {
      error->line = lines[i].line;
      error->message = "unsupported LDIF version";
      return false;
    }
    ++i;
  }
  while (i < lines.size()) {
    if (lines[i].text.empty()) {
      ++i;
      continue;
    }
    LdifAttribute dn;
    if (!ParseAttributeLine(lines[i], &dn, error)) {
      entries->clear();
      return false;
    }
    if (!EqualsNoCase(dn.name, "dn")) {
      error->line = lines[i].line;
      error->message = "a record must begin with \"dn:\"";
      entries->clear();
      return false;
    }
    LdifEntry entry;
    entry.dn = dn.value;
    entry.line = dn.line;
    // The record runs until the next blank logical line; comments were removed earlier, so they
    // never split a record.
    for (++i; i < lines.size() && !lines[i].text.empty(); ++i) {
      LdifAttribute attr;
      if (!ParseAttributeLine(lines[i], &attr, error)) {
        entries->clear();
        return false;
      }
      // changetype marks a change record, which this reader refuses, so only content records are
      // returned.
      if (EqualsNoCase(attr.name, "changetype")) {
        error->line = attr.line;
        error->message = "change records are not supported";
        entries->clear();
        return false;
      }
      if (EqualsNoCase(attr.name, "dn")) {
        error->line = attr.line;
        error->message = "a second \"dn:\" inside one record (blank line missing?)";
        entries->clear();
        return false;
      }
      entry.attributes.push_back(std::move(attr));
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

}  // namespace platform
