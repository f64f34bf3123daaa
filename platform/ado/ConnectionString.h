// Connection strings read by their grammar: "key=value" parts separated by ";", blanks
// around keys and values, values in braces ("}}" stands for "}") or in single or double
// quotes (a doubled quote stands for one), so that a ";" inside a braced or quoted value
// belongs to that value. Whatever shows, keeps or stores a connection string of a
// notification takes its parts from here, so a password is found however it is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::ado {

/// What a password (or any part not known to carry no secret) shows as.
inline constexpr std::string_view kSecretMask = "********";

/// One "key=value" part.
struct ConnectionStringPart {
  std::string key;             ///< blanks around it removed, "==" in it read as "="
  std::string value;           ///< braces or quotes removed, their escapes undone
  std::string_view text;       ///< the part as it stands in the string, blanks around it removed
  std::string_view keyText;    ///< the key as it stands
  std::string_view valueText;  ///< the value as it stands, braces or quotes included
  bool hasValue = false;  ///< an "=" follows the key
  bool closed = true;     ///< false: a brace or quote is not closed, and the value runs to the end
};

/// The parts in the order they stand; empty parts (";;") are left out.
std::vector<ConnectionStringPart> ParseConnectionString(std::string_view connectionString);

/// The value of key (compared without regard to case), or empty.
std::string ConnectionStringValue(std::string_view connectionString, std::string_view key);

/// Whether the value of key is known to carry no secret: where the data lives (driver,
/// provider, data source, server, port, database, file) and how it is reached. Anything
/// else (passwords in every spelling, user names, provider properties) may.
bool IsSecretFreeKey(std::string_view key);
/// Whether key names the user (UID, User ID, User, ...): no secret, but a credential.
bool IsUserKey(std::string_view key);

/// The string with only the parts whose keys carry no secret and name no user, each as
/// written, joined by ";" and ending in ";" (empty when none is left).
std::string WithoutSecrets(std::string_view connectionString);

/// The string as a user may see it: every part whose key is neither secret-free nor a
/// user's name shows its key followed by "=" and kSecretMask.
std::string MaskSecrets(std::string_view connectionString);

/// edited, a string shown by MaskSecrets and perhaps changed, with every part that still
/// reads kSecretMask given back the value of the same key in original (the n-th such
/// key its n-th part); a masked part whose key original lacks stays as typed.
std::string RestoreMaskedSecrets(std::string_view edited, std::string_view original);

}  // namespace platform::ado
