// Security identifiers: the binary form that event records carry and the "S-1-..."
// text form that people and files use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The largest number of subauthorities a SID may carry.
inline constexpr std::size_t SID_MAX_SUB_AUTHORITIES = 15;

/// True when sid is a well-formed binary SID: revision 1, at most 15 subauthorities and
/// exactly 8 + 4 * count bytes.
bool IsValidSid(std::span<const std::uint8_t> sid);

/// The byte length a binary SID declares (8 + 4 * its subauthority count), 0 when fewer
/// than 8 bytes are given.
std::size_t GetLengthSid(std::span<const std::uint8_t> sid);

/// As ConvertSidToStringSid: "S-1-5-21-...". An authority of 2^32 or more is written in
/// hexadecimal ("0x..."), as Windows writes it. False (LastError ERROR_INVALID_SID) for
/// an invalid SID.
bool ConvertSidToStringSid(std::span<const std::uint8_t> sid, std::string* text);

/// As ConvertStringSidToSid for the "S-R-A-S1-S2..." form (revision 1, decimal or
/// hexadecimal authority, up to 15 decimal subauthorities below 2^32), ignoring case.
/// False (LastError ERROR_INVALID_SID) for any other text.
bool ConvertStringSidToSid(std::string_view text, std::vector<std::uint8_t>* sid);

/// The canonical text of a SID text ("s-1-5-18" gives "S-1-5-18"); empty when the text
/// is not a SID. Used wherever SIDs from files are compared.
std::string NormalizeSidText(std::string_view text);

}  // namespace platform
