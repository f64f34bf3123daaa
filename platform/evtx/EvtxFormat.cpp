/*
 * Parses the fixed headers of an .evtx log and supplies the checksum and timestamp helpers the
 * readers share. Crc32 is the single checksum entry point. On x86-64 CPUs with carry-less multiply
 * it hands the 16-byte-aligned bulk to FoldCrc, then finishes the remainder with slice-by-eight
 * tables built at compile time. ParseFileHeader and ChunkHeaderCrc both go through Crc32.
 * AppendFiletime and ParseFiletime convert between FILETIME ticks and ISO-8601 text through
 * CivilFromDays and DaysFromCivil. The only state kept between calls is the CPU feature flag and a
 * per-thread cache of the last formatted date.
 */
#include "platform/evtx/EvtxFormat.h"

#include <array>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::evtx {

namespace {

// Eight tables, so that the checksum of a chunk's records takes eight bytes per step.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  // Table 0 is the byte-at-a-time table: each entry runs the eight bit steps of the reflected CRC
  // over its index.
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  // Table k is table k-1 pushed through one more zero byte, so kCrc[k][b] is the effect of byte b
  // followed by k zero bytes; Crc32 XORs eight such lookups to take eight bytes per step.
  for (std::uint32_t i = 0; i < 256; ++i)
    for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc = MakeCrcTables();

#if defined(__x86_64__)
// The target attribute enables PCLMUL and SSE4.1 for this function only, so it must only be
// reached after HasCarrylessMultiply has returned true.
__attribute__((target("pclmul,sse4.1")))
std::uint32_t FoldCrc(const std::uint8_t* buf, std::size_t len, std::uint32_t crc) {
  // len >= 64 and a multiple of 16; crc is the running (inverted) state. Folds 64 bytes
  // per step with carry-less multiplication, then reduces to 32 bits (Barrett).
  alignas(16) static const std::uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
  alignas(16) static const std::uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const std::uint64_t k5k0[2] = {0x0163cd6124ull, 0};
  alignas(16) static const std::uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  auto L = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // The running CRC is XORed into the low 32 bits of the first block. Four 16-byte lanes are then
  // carried side by side: each 64-byte step folds every lane forward and XORs in the next 64
  // bytes.
  x1 = L(buf); x2 = L(buf + 16); x3 = L(buf + 32); x4 = L(buf + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64; len -= 64;
  while (len >= 64) {
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00); x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00); x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11); x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11); x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = L(buf); y6 = L(buf + 16); y7 = L(buf + 32); y8 = L(buf + 48);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5); x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7); x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64; len -= 64;
  }
  // The four lanes are collapsed into one. Then the 0 to 3 leftover 16-byte blocks are folded in
  // singly, and the tail reduces the 128-bit remainder to the 32-bit result.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00); x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00); x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00); x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
  while (len >= 16) {
    x2 = L(buf);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00); x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16; len -= 16;
  }
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply() {
  // The CPU is queried once; the function-local static is initialised thread-safely by the
  // language and reused by every later Crc32 call.
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134'774;

// Proleptic Gregorian calendar date from days since 1970-01-01.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  // Worked example: z = 0 becomes 719468, giving era 4, doe 135080, yoe 369, doy 306 and mp 10.
  // That yields d = 1, m = 1 and y = 369 + 1600 + 1 = 1970. Years are counted from March, so
  // January and February add one to the year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Inverse of CivilFromDays: January and February count as months of the previous year. So
  // 1970-01-01 enters as year 1969 with doy 306, giving doe 135080 and a result of 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Writes value as width decimal digits at p; returns the end.
char* PutDigits(char* p, std::uint64_t value, int width) {
  // Digits are written from the right, so a smaller value is zero-padded (7 with width 2 gives
  // "07") and only the low width digits of a larger one are kept.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

bool ParseDigits(std::string_view text, std::size_t pos, std::size_t count, unsigned& value) {
  // Fails instead of reading past the end, and fails on any non-digit; value may be partly
  // accumulated when it fails.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

bool HasFileSignature(std::span<const std::uint8_t> bytes) {
  // The literal spells out its trailing NUL, so all eight compared bytes are defined characters of
  // the signature.
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "ElfFile\0", 8) == 0;
}

bool HasChunkSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "ElfChnk\0", 8) == 0;
}

std::optional<FileHeader> ParseFileHeader(std::span<const std::uint8_t> bytes, std::string* error) {
  if (bytes.size() < kFileHeaderSize) {
    if (error) *error = "file is shorter than an event log header";
    return std::nullopt;
  }
  if (!HasFileSignature(bytes)) {
    if (error) *error = "file header signature ElfFile is missing";
    return std::nullopt;
  }
  const std::uint8_t* p = bytes.data();
  FileHeader h;
  h.firstChunk = ReadU64(p + 8);
  h.lastChunk = ReadU64(p + 16);
  h.nextRecordId = ReadU64(p + 24);
  h.headerSize = ReadU32(p + 32);
  h.minorVersion = ReadU16(p + 36);
  h.majorVersion = ReadU16(p + 38);
  h.headerBlockSize = ReadU16(p + 40);
  h.chunkCount = ReadU16(p + 42);
  h.flags = ReadU32(p + 120);
  h.checksum = ReadU32(p + 124);
  // The stored checksum covers only the first 120 bytes. A mismatch is recorded rather than
  // rejected, leaving the caller to decide.
  h.checksumValid = Crc32(bytes.first(120)) == h.checksum;
  return h;
}

// No length or signature check here: the caller must pass a full header, as OpenChunk does after
// testing both.
ChunkHeader ParseChunkHeader(std::span<const std::uint8_t> chunk) {
  const std::uint8_t* p = chunk.data();
  ChunkHeader h;
  h.firstRecordNumber = ReadU64(p + 8);
  h.lastRecordNumber = ReadU64(p + 16);
  h.firstRecordId = ReadU64(p + 24);
  h.lastRecordId = ReadU64(p + 32);
  h.headerSize = ReadU32(p + 40);
  h.lastRecordOffset = ReadU32(p + 44);
  h.freeSpaceOffset = ReadU32(p + 48);
  h.recordsChecksum = ReadU32(p + 52);
  h.flags = ReadU32(p + 120);
  h.checksum = ReadU32(p + 124);
  return h;
}

std::uint32_t ChunkHeaderCrc(std::span<const std::uint8_t> chunk) {
  // Bytes 120 to 127 hold the flags and the stored checksum itself and are left out; the second
  // call continues the first because Crc32 accepts a previous result as its start.
  const std::uint32_t crc = Crc32(chunk.first(120));
  return Crc32(chunk.subspan(128, kChunkHeaderSize - 128), crc);
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // The state is inverted on entry and exit, so passing an earlier result as crc continues that
  // checksum as if the two spans were one.
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
#if defined(__x86_64__)
  if (n >= 64 && HasCarrylessMultiply()) {
    // Rounded down to a multiple of 16, as FoldCrc requires; n is at least 64, so bulk is too. For
    // 100 bytes FoldCrc takes 96 and the byte loop the last 4.
    const std::size_t bulk = n & ~std::size_t{15};
    crc = FoldCrc(p, bulk, crc);
    p += bulk;
    n -= bulk;
  }
#endif
  for (; n >= 8; n -= 8, p += 8) {
    // Little-endian loads match the reflected CRC. The state is XORed into the low word, and each
    // of the eight bytes is looked up in the table for its distance from the group's end.
    const std::uint32_t lo = ReadU32(p) ^ crc;
    const std::uint32_t hi = ReadU32(p + 4);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
          kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
  }
  // Fewer than eight bytes remain; each is folded in with table 0 alone.
  for (; n > 0; --n, ++p) crc = kCrc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

template <class Out>
void AppendFiletime(Out& out, std::uint64_t filetime) {
  // FILETIME 0 gives seconds 0 and days -134774, which CivilFromDays turns into 1601-01-01,
  // producing 1601-01-01T00:00:00.0000000Z.
  const std::uint64_t seconds = filetime / kTicksPerSecond;
  const std::uint64_t fraction = filetime % kTicksPerSecond;
  const auto days = static_cast<std::int64_t>(seconds / kSecondsPerDay) - kDays1601To1970;
  const auto secOfDay = static_cast<unsigned>(seconds % kSecondsPerDay);
  // The events of a log mostly fall on few days: the date of the last one is kept.
  thread_local std::int64_t lastDays = std::numeric_limits<std::int64_t>::min();
  // Holds "YYYY-MM-DDT": eleven characters, no terminating NUL, copied whole into each result.
  thread_local char lastDate[11];
  if (days != lastDays) {
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char* w = PutDigits(lastDate, static_cast<std::uint64_t>(y), 4);
    *w++ = '-';
    w = PutDigits(w, m, 2);
    *w++ = '-';
    w = PutDigits(w, d, 2);
    *w = 'T';
    lastDays = days;
  }
  // Exactly 28 characters: 11 for the date, 8 for the time, the point, 7 fraction digits and Z.
  AppendWritten<28>(out, [&](char* w) {  // put together whole, as every event carries a time
    std::memcpy(w, lastDate, sizeof lastDate);
    w += sizeof lastDate;
    w = PutDigits(w, secOfDay / 3600, 2);
    *w++ = ':';
    w = PutDigits(w, secOfDay / 60 % 60, 2);
    *w++ = ':';
    w = PutDigits(w, secOfDay % 60, 2);
    *w++ = '.';
    w = PutDigits(w, fraction, 7);
    *w++ = 'Z';
    return w;
  });
}

// Explicit instantiations for the two Out types the header names, since the template's body is
// only in this file.
template void AppendFiletime(std::string&, std::uint64_t);
template void AppendFiletime(TextBuffer&, std::uint64_t);

std::string FormatFiletime(std::uint64_t filetime) {
  std::string out;
  AppendFiletime(out, filetime);
  return out;
}

std::optional<std::uint64_t> ParseFiletime(std::string_view text) {
  unsigned y, mo, d, h, mi, s;
  // The size test must precede text[4] and the other direct indexing; the first ParseDigits guards
  // its own reads. A space is accepted in place of T.
  if (!ParseDigits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' ||
      !ParseDigits(text, 5, 2, mo) || text[7] != '-' || !ParseDigits(text, 8, 2, d) ||
      (text[10] != 'T' && text[10] != ' ') || !ParseDigits(text, 11, 2, h) || text[13] != ':' ||
      !ParseDigits(text, 14, 2, mi) || text[16] != ':' || !ParseDigits(text, 17, 2, s))
    return std::nullopt;
  // Years before 1601 are refused, so the day count below is never negative before its cast to
  // unsigned.
  if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  std::uint64_t fraction = 0;
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    // Digits past the seventh are consumed but dropped, truncating rather than rounding. Fewer
    // digits are scaled up, so ".5" gives 5000000 ticks.
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 7) {
        fraction = fraction * 10 + static_cast<unsigned>(text[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    for (; digits < 7; ++digits) fraction *= 10;
  }
  if (pos < text.size() && text[pos] == 'Z') ++pos;
  // Any character left after the fraction and the optional Z makes the text invalid.
  if (pos != text.size()) return std::nullopt;
  const std::int64_t days = DaysFromCivil(static_cast<int>(y), mo, d) + kDays1601To1970;
  const auto seconds = static_cast<std::uint64_t>(days) * kSecondsPerDay + h * 3600ull + mi * 60ull + s;
  return seconds * kTicksPerSecond + fraction;
}

}  // namespace platform::evtx
