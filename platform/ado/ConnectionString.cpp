// The grammar of connection strings and what may be shown or kept of them.
#include "platform/ado/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/core/Text.h"

namespace platform::ado {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of text[from, to) without its trailing blanks.
std::size_t TrimEnd(std::string_view text, std::size_t from, std::size_t to) {
  while (to > from && IsBlank(text[to - 1])) --to;
  return to;
}

// Reads a braced or quoted value from text[i] (its opening character) into value;
// returns where it ends, and whether its closing character was found.
std::size_t ReadEnclosed(std::string_view text, std::size_t i, std::string& value, bool& closed) {
  const char open = text[i];
  const char close = open == '{' ? '}' : open;
  closed = false;
  for (++i; i < text.size(); ++i) {
    if (text[i] != close) {
      value += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == close) {
      value += close;
      ++i;
    } else {
      closed = true;
      return i + 1;
    }
  }
  return i;
}

// Keys compare without regard to case, with the blanks inside them taken as one.
std::string KeyForm(std::string_view key) {
  std::string out;
  for (char c : Trim(key)) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool KeyIn(std::string_view key, std::span<const std::string_view> known) {
  const std::string form = KeyForm(key);
  return std::find(known.begin(), known.end(), form) != known.end();
}

// Where the data lives and how it is reached: no secret in any of them.
constexpr std::string_view kSecretFreeKeys[] = {
    "provider", "driver", "dsn", "filedsn", "data source", "server", "address", "addr", "network address",
    "host", "hostname", "port", "database", "initial catalog", "dbq", "dbname", "network library", "network",
    "protocol", "sslmode", "encrypt", "trustservercertificate", "trusted_connection", "integrated security",
    "connect timeout", "connection timeout", "timeout", "login timeout", "mode", "persist security info",
    "application name", "app", "workstation id", "wsid", "language", "locale identifier", "charset",
    "character set", "readonly", "jet oledb:engine type"};
constexpr std::string_view kUserKeys[] = {"uid", "user id", "user", "username", "user name"};

// A part whose value is not known to be harmless: an unknown key, a value whose brace
// or quote does not close (it swallowed the rest of the string), or a word without "=".
bool IsSecretPart(const ConnectionStringPart& part) {
  return !part.hasValue || !part.closed || (!IsSecretFreeKey(part.key) && !IsUserKey(part.key));
}

// The part's key for matching a masked part with its original: parts without "=" are
// matched among themselves.
std::string MatchKey(const ConnectionStringPart& part) { return part.hasValue ? KeyForm(part.key) : std::string(); }

// What of a part the mask replaces: its value, or the whole of a part without "=".
std::string_view SecretSpan(const ConnectionStringPart& part) { return part.hasValue ? part.valueText : part.text; }

bool ReadsMasked(const ConnectionStringPart& part) { return SecretSpan(part) == kSecretMask; }

}  // namespace

std::vector<ConnectionStringPart> ParseConnectionString(std::string_view text) {
  std::vector<ConnectionStringPart> parts;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (IsBlank(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    ConnectionStringPart part;
    const std::size_t start = i;
    for (; i < n && text[i] != ';'; ++i) {
      if (text[i] == '=') {
        if (i + 1 < n && text[i + 1] == '=') {
          part.key += '=';
          ++i;
          continue;
        }
        break;
      }
      part.key += text[i];
    }
    part.key = std::string(Trim(part.key));
    part.keyText = text.substr(start, TrimEnd(text, start, i) - start);
    part.hasValue = i < n && text[i] == '=';
    if (part.hasValue) {
      ++i;
      while (i < n && IsBlank(text[i])) ++i;
      const std::size_t valueStart = i;
      if (i < n && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) i = ReadEnclosed(text, i, part.value, part.closed);
      // Anything between a closing brace or quote and the next ";" belongs to the value.
      const std::size_t restStart = i;
      while (i < n && text[i] != ';') ++i;
      part.value += std::string(Trim(text.substr(restStart, i - restStart)));
      part.valueText = text.substr(valueStart, TrimEnd(text, valueStart, i) - valueStart);
    }
    part.text = text.substr(start, TrimEnd(text, start, i) - start);
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string ConnectionStringValue(std::string_view connectionString, std::string_view key) {
  const std::string form = KeyForm(key);
  for (const ConnectionStringPart& part : ParseConnectionString(connectionString))
    if (part.hasValue && KeyForm(part.key) == form) return part.value;
  return {};
}

bool IsSecretFreeKey(std::string_view key) { return KeyIn(key, kSecretFreeKeys); }

bool IsUserKey(std::string_view key) { return KeyIn(key, kUserKeys); }

std::string WithoutSecrets(std::string_view connectionString) {
  std::string out;
  for (const ConnectionStringPart& part : ParseConnectionString(connectionString)) {
    if (IsSecretPart(part) || IsUserKey(part.key)) continue;
    out.append(part.text);
    out += ';';
  }
  return out;
}

std::string MaskSecrets(std::string_view connectionString) {
  // The string stays as it was written but for the values it hides.
  std::string out;
  std::size_t copied = 0;
  for (const ConnectionStringPart& part : ParseConnectionString(connectionString)) {
    if (!IsSecretPart(part)) continue;
    const std::string_view secret = SecretSpan(part);
    const auto at = static_cast<std::size_t>(secret.data() - connectionString.data());
    out.append(connectionString.substr(copied, at - copied));
    out += kSecretMask;
    copied = at + secret.size();
  }
  out.append(connectionString.substr(copied));
  return out;
}

std::string RestoreMaskedSecrets(std::string_view edited, std::string_view original) {
  std::vector<ConnectionStringPart> secrets;
  for (ConnectionStringPart& part : ParseConnectionString(original))
    if (IsSecretPart(part)) secrets.push_back(std::move(part));
  std::vector<bool> used(secrets.size(), false);
  std::string out;
  std::size_t copied = 0;
  for (const ConnectionStringPart& part : ParseConnectionString(edited)) {
    if (!ReadsMasked(part)) continue;
    const std::string key = MatchKey(part);
    for (std::size_t k = 0; k < secrets.size(); ++k) {
      if (used[k] || MatchKey(secrets[k]) != key) continue;
      used[k] = true;
      const std::string_view masked = SecretSpan(part);
      const auto at = static_cast<std::size_t>(masked.data() - edited.data());
      out.append(edited.substr(copied, at - copied));
      out.append(SecretSpan(secrets[k]));
      copied = at + masked.size();
      break;
    }
  }
  out.append(edited.substr(copied));
  return out;
}

}  // namespace platform::ado
