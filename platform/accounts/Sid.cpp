// SID text and binary conversions.
#include "platform/accounts/Sid.h"

#include <charconv>
#include <cstdio>

#include "platform/core/LastError.h"

namespace platform {

namespace {

// Rejects empty text, trailing characters (from_chars stops at "0x" in "0x12" when base is 10),
// values too large for 64 bits and values above limit. Leading zeros are accepted, so "0544" gives
// 544. value is written only on success.
bool ParseUnsigned(std::string_view text, int base, std::uint64_t limit, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t result = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result, base);
  if (ec != std::errc() || end != text.data() + text.size() || result > limit) return false;
  *value = result;
  return true;
}

}  // namespace

// Byte 1 is the subauthority count: a count of 2 gives 8 + 8 = 16. The span is not checked to hold
// that many bytes.
std::size_t GetLengthSid(std::span<const std::uint8_t> sid) {
  if (sid.size() < 8) return 0;
  return 8 + 4 * static_cast<std::size_t>(sid[1]);
}

// The size must equal the declared length exactly, so both short SIDs and SIDs with trailing bytes
// are invalid.
bool IsValidSid(std::span<const std::uint8_t> sid) {
  return sid.size() >= 8 && sid[0] == 1 && sid[1] <= SID_MAX_SUB_AUTHORITIES &&
         sid.size() == GetLengthSid(sid);
}

bool ConvertSidToStringSid(std::span<const std::uint8_t> sid, std::string* text) {
  if (!IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return false;
  }
  // The identifier authority is a 48-bit big-endian number.
  std::uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
  std::string out = "S-" + std::to_string(sid[0]) + "-";
  // At 2^32 and above the authority is written as 12 hex digits; "0x" plus 12 digits plus the
  // terminator fits in 20 chars.
  if (authority >= (std::uint64_t{1} << 32)) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "0x%012llX", static_cast<unsigned long long>(authority));
    out += hex;
  } else {
    out += std::to_string(authority);
  }
  for (std::size_t i = 0; i < sid[1]; ++i) {
    const std::uint8_t* p = sid.data() + 8 + 4 * i;
    // Subauthorities are little-endian. p[3] is widened to 32 bits before the 24-bit shift so that
    // a top byte of 0x80 or more does not shift into an int's sign bit.
    std::uint32_t sub = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    out += "-" + std::to_string(sub);
  }
  *text = std::move(out);
  return true;
}

bool ConvertStringSidToSid(std::string_view text, std::vector<std::uint8_t>* sid) {
  auto fail = [] {
    SetLastError(ERROR_INVALID_SID);
    return false;
  };
  if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return fail();
  text.remove_prefix(2);
  std::vector<std::string_view> parts;
  // Empty pieces are kept, so "S-1-5--18" gives an empty part that ParseUnsigned later rejects.
  while (true) {
    std::size_t dash = text.find('-');
    parts.push_back(text.substr(0, dash));
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  // Revision, authority and at least one subauthority-free form ("S-1-0") are allowed.
  if (parts.size() < 2 || parts.size() - 2 > SID_MAX_SUB_AUTHORITIES) return fail();
  std::uint64_t revision = 0;
  if (!ParseUnsigned(parts[0], 10, 255, &revision) || revision != 1) return fail();
  std::uint64_t authority = 0;
  std::string_view auth = parts[1];
  // Hex needs at least one digit after "0x"; a bare "0x" takes the decimal path and fails. Both
  // paths cap the value at 48 bits.
  bool ok = (auth.size() > 2 && auth[0] == '0' && (auth[1] == 'x' || auth[1] == 'X'))
                ? ParseUnsigned(auth.substr(2), 16, 0xFFFFFFFFFFFFull, &authority)
                : ParseUnsigned(auth, 10, 0xFFFFFFFFFFFFull, &authority);
  if (!ok) return fail();
  std::vector<std::uint8_t> out;
  out.push_back(1);
  out.push_back(static_cast<std::uint8_t>(parts.size() - 2));
  // Shifts 40, 32, …, 0 write the six authority bytes in big-endian order.
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(authority >> shift));
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::uint64_t sub = 0;
    if (!ParseUnsigned(parts[i], 10, 0xFFFFFFFFull, &sub)) return fail();
    // Each subauthority is below 2^32 and is written low byte first, so 544 becomes 0x20 2 0 0.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(sub >> (8 * b)));
  }
  *sid = std::move(out);
  return true;
}

// Normalizes by parsing to binary and formatting back: "s-1-5-32-0544" gives "S-1-5-32-544". The
// caller's LastError is restored, so a text that is not a SID only yields an empty string.
std::string NormalizeSidText(std::string_view text) {
  std::vector<std::uint8_t> binary;
  std::string canonical;
  DWORD saved = GetLastError();
  bool ok = ConvertStringSidToSid(text, &binary) && ConvertSidToStringSid(binary, &canonical);
  SetLastError(saved);
  return ok ? canonical : std::string();
}

}  // namespace platform
