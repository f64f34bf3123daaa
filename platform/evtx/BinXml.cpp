#include "platform/evtx/BinXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/evtx/EvtxFormat.h"

namespace platform::evtx {

namespace {

// Damaged data unwinds the walk of one record; the public calls turn it into a result.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const char* what) { throw DecodeError(what); }

// The most text one event may come to, whether rendered as XML or read as values. A
// record lies inside one 64 KiB chunk and real ones render to a few KiB; damaged
// substitution sizes repeated by references make a small record render as hundreds of
// thousands of characters, so an event past this counts as damaged.
constexpr std::size_t kMaxEventText = 256u << 10;
// Operations one record may execute, for the same reason.
constexpr std::uint64_t kMaxSteps = 1u << 22;
constexpr int kMaxDepth = 24;
constexpr std::size_t kMaxElementNesting = 256;

enum Token : std::uint8_t {
  kEof = 0x00,
  kOpenStart = 0x01,
  kCloseStart = 0x02,
  kCloseEmpty = 0x03,
  kEndElement = 0x04,
  kValue = 0x05,
  kAttribute = 0x06,
  kCData = 0x07,
  kCharRef = 0x08,
  kEntityRef = 0x09,
  kPITarget = 0x0a,
  kPIData = 0x0b,
  kTemplateInstance = 0x0c,
  kNormalSubst = 0x0d,
  kOptionalSubst = 0x0e,
  kFragmentHeader = 0x0f,
};

enum class OpKind : std::uint8_t {
  Open,        // a = name, b = index past the element, c = 1 + first content substitution
  Attr,        // a = name
  AttrEnd,
  CloseStart,
  CloseEmpty,  // a = name
  End,         // a = name
  Text,        // a = pool offset, b = length; c, d = the same escaped for XML
  CData,       // a = pool offset, b = length
  CharRef,     // a = code unit
  EntityRef,   // a = name
  PI,          // a = name, b = pool offset, c = length
  Subst,       // subst = index, type = declared type, optional
  Template,    // a = definition offset, b = values offset, c = end of the values' bytes
  Markup,      // a = pool offset, b = length, c = index past the operations it stands for,
               // d = 1 when it opens with a deciding element's markup
};

struct Op {
  OpKind kind;
  bool optional = false;
  std::uint8_t type = 0;
  std::uint16_t subst = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
};

struct Program {
  std::vector<Op> ops;
  std::string pool;  // UTF-8 text of the literal parts
  void Clear() {
    ops.clear();
    pool.clear();
  }
};

struct Name {
  std::string text;
  std::uint32_t byteSize = 0;  // bytes the name takes where it is stored
  // The markup around the name, ready for the XML writer: "<name", "</name>", " name='".
  std::string open;
  std::string close;
  std::string attr;
};

std::size_t FixedSize(std::uint8_t base) {
  switch (base) {
    case kInt8Type: case kUInt8Type: return 1;
    case kInt16Type: case kUInt16Type: return 2;
    case kInt32Type: case kUInt32Type: case kReal32Type: case kBoolType: case kHexInt32Type: return 4;
    case kInt64Type: case kUInt64Type: case kReal64Type: case kFileTimeType: case kHexInt64Type: return 8;
    case kGuidType: case kSysTimeType: return 16;
    default: return 0;
  }
}

template <class Out>
void AppendUnsigned(Out& out, std::uint64_t v) {
  AppendWritten<20>(out, [v](char* at) { return std::to_chars(at, at + 20, v).ptr; });
}
template <class Out>
void AppendSigned(Out& out, std::int64_t v) {
  AppendWritten<20>(out, [v](char* at) { return std::to_chars(at, at + 20, v).ptr; });
}
template <class Out>
void AppendHex(Out& out, std::uint64_t v) {
  AppendWritten<18>(out, [v](char* at) {
    at[0] = '0';
    at[1] = 'x';
    return std::to_chars(at + 2, at + 18, v, 16).ptr;
  });
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

template <class Out>
void AppendHexByte(Out& out, std::uint8_t b) {
  out += kHexUpper[b >> 4];
  out += kHexUpper[b & 15];
}

template <class Out>
void AppendGuid(Out& out, const std::uint8_t* p) {
  const std::uint32_t d1 = ReadU32(p);
  const std::uint16_t d2 = ReadU16(p + 4), d3 = ReadU16(p + 6);
  AppendWritten<38>(out, [&](char* w) {  // put together whole: most events carry one or two
    auto byte = [&](std::uint8_t b) {
      *w++ = kHexUpper[b >> 4];
      *w++ = kHexUpper[b & 15];
    };
    *w++ = '{';
    for (int s = 28; s >= 0; s -= 4) *w++ = kHexUpper[(d1 >> s) & 15];
    *w++ = '-';
    for (int s = 12; s >= 0; s -= 4) *w++ = kHexUpper[(d2 >> s) & 15];
    *w++ = '-';
    for (int s = 12; s >= 0; s -= 4) *w++ = kHexUpper[(d3 >> s) & 15];
    *w++ = '-';
    byte(p[8]);
    byte(p[9]);
    *w++ = '-';
    for (int i = 10; i < 16; ++i) byte(p[i]);
    *w++ = '}';
    return w;
  });
}

template <class Out>
void AppendSystemTime(Out& out, const std::uint8_t* p) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u0000Z", ReadU16(p),
                              ReadU16(p + 2), ReadU16(p + 6), ReadU16(p + 8), ReadU16(p + 10),
                              ReadU16(p + 12), ReadU16(p + 14));
  out.append(buf, static_cast<std::size_t>(n));
}

template <class Out>
void AppendReal(Out& out, double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// One scalar of a fixed-size type (size already checked).
template <class Out>
void AppendScalar(Out& out, std::uint8_t base, const std::uint8_t* p, std::size_t size) {
  switch (base) {
    case kInt8Type: AppendSigned(out, static_cast<std::int8_t>(p[0])); break;
    case kUInt8Type: AppendUnsigned(out, p[0]); break;
    case kInt16Type: AppendSigned(out, static_cast<std::int16_t>(ReadU16(p))); break;
    case kUInt16Type: AppendUnsigned(out, ReadU16(p)); break;
    case kInt32Type: AppendSigned(out, static_cast<std::int32_t>(ReadU32(p))); break;
    case kUInt32Type: AppendUnsigned(out, ReadU32(p)); break;
    case kInt64Type: AppendSigned(out, static_cast<std::int64_t>(ReadU64(p))); break;
    case kUInt64Type: AppendUnsigned(out, ReadU64(p)); break;
    case kReal32Type: {
      float f;
      std::memcpy(&f, p, 4);
      AppendReal(out, f);
      break;
    }
    case kReal64Type: {
      double d;
      std::memcpy(&d, p, 8);
      AppendReal(out, d);
      break;
    }
    case kBoolType: out += ReadU32(p) ? "true" : "false"; break;
    case kGuidType: AppendGuid(out, p); break;
    case kFileTimeType: AppendFiletime(out, ReadU64(p)); break;
    case kSysTimeType: AppendSystemTime(out, p); break;
    case kHexInt32Type: AppendHex(out, ReadU32(p)); break;
    case kHexInt64Type: AppendHex(out, ReadU64(p)); break;
    case kSizeTType: AppendHex(out, size == 4 ? ReadU32(p) : ReadU64(p)); break;
    default: break;
  }
}

template <class Out>
void AppendAnsi(Out& out, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {  // the code page is unknown here; Latin-1 keeps every byte visible
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

// Walks the items of an array value: strings split at their terminators, fixed-size
// types every element. Returns the number of items.
template <class F>
std::size_t ForEachItem(std::uint8_t type, std::span<const std::uint8_t> data, F&& f) {
  const std::uint8_t base = type & 0x7F;
  std::size_t count = 0;
  if (base == kStringType) {
    const std::size_t units = data.size() / 2;
    std::size_t start = 0;
    for (std::size_t i = 0; i < units; ++i) {
      if (ReadU16(data.data() + 2 * i) == 0) {
        f(data.subspan(2 * start, 2 * (i - start)));
        ++count;
        start = i + 1;
      }
    }
    if (start < units) {
      f(data.subspan(2 * start, 2 * (units - start)));
      ++count;
    }
  } else if (base == kAnsiStringType) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == 0) {
        f(data.subspan(start, i - start));
        ++count;
        start = i + 1;
      }
    }
    if (start < data.size()) {
      f(data.subspan(start));
      ++count;
    }
  } else {
    std::size_t size = FixedSize(base);
    if (base == kSizeTType) size = 8;
    if (size == 0) {
      f(data);
      return 1;
    }
    for (std::size_t off = 0; off + size <= data.size(); off += size) {
      f(data.subspan(off, size));
      ++count;
    }
  }
  return count;
}

}  // namespace

// Ahead of its callers, so that they take it in place.
inline void XmlWriter::Room(std::size_t more) const {
  if (out_.size() + more > limit_) Fail("rendered event is too large");
}

template <class Out>
void AppendUtf16(Out& out, const std::uint8_t* p, std::size_t units) {
  // Written in place: at most three bytes per code unit (a pair gives four for two).
  const std::size_t old = out.size();
  out.resize(old + 3 * units);
  char* w = out.data() + old;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = ReadU16(p + 2 * i);
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const std::uint32_t lo = ReadU16(p + 2 * i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (c >> 18));
      *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

namespace {

// Characters that XML text and attributes cannot hold as they are.
constexpr std::array<bool, 256> MakeEscapeTable() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
  t['&'] = t['<'] = t['>'] = t['\''] = t['"'] = true;
  return t;
}
constexpr auto kNeedsEscape = MakeEscapeTable();

#if defined(__SSE2__)
// Marks the bytes that may need an escape: the five markup characters and every byte
// below 0x20 (tab, line feed and carriage return among them, which callers let pass).
inline __m128i EscapeCandidates(__m128i v) {
  __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
  hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
  return _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
}
#endif

// Length of the leading run of text that needs no escape. Event text is mostly such
// runs, so it is scanned sixteen bytes at a time where the processor allows.
std::size_t PlainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (const int bits = _mm_movemask_epi8(EscapeCandidates(v))) {
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
        break;
      }
    }
    if (i >= n) break;
#endif
    if (kNeedsEscape[static_cast<unsigned char>(p[i])]) return i;
    ++i;
  }
  return n;
}

}  // namespace

template <class Out>
void AppendXmlEscaped(Out& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const std::size_t run = PlainRun(p, static_cast<std::size_t>(end - p));
    out.append(p, run);
    p += run;
    if (p == end) break;
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default:  // control characters cannot stand in XML text; a reference keeps the value
        out += "&#";
        AppendUnsigned(out, static_cast<unsigned char>(*p));
        out += ';';
    }
    ++p;
  }
}

template <class Out>
bool AppendSidText(Out& out, std::span<const std::uint8_t> sid) {
  if (sid.size() < 8) return false;
  const std::uint8_t count = sid[1];
  if (sid.size() < 8u + 4u * count) return false;
  std::uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[static_cast<std::size_t>(i)];
  out += "S-";
  AppendUnsigned(out, sid[0]);
  out += '-';
  if (authority >> 32) {
    AppendHex(out, authority);
  } else {
    AppendUnsigned(out, authority);
  }
  for (std::size_t i = 0; i < count; ++i) {
    out += '-';
    AppendUnsigned(out, ReadU32(sid.data() + 8 + 4 * i));
  }
  return true;
}

// One value that is not an array.
template <class Out>
static void AppendSingle(Out& out, std::uint8_t type, std::span<const std::uint8_t> data) {
  switch (type) {
    case kNullType: return;
    case kStringType: {
      std::size_t units = data.size() / 2;
      while (units > 0 && ReadU16(data.data() + 2 * (units - 1)) == 0) --units;
      AppendUtf16(out, data.data(), units);
      return;
    }
    case kAnsiStringType: {
      std::size_t n = data.size();
      while (n > 0 && data[n - 1] == 0) --n;
      AppendAnsi(out, data.data(), n);
      return;
    }
    case kSidType:
      if (!AppendSidText(out, data)) Fail("SID value is incomplete");
      return;
    case kBinaryType:
    case kEvtHandleType:
    case kEvtXmlType:
    case kBinXmlType:
      for (std::uint8_t b : data) AppendHexByte(out, b);
      return;
    case kSizeTType:
      if (data.size() != 4 && data.size() != 8) Fail("size value has a wrong length");
      AppendScalar(out, type, data.data(), data.size());
      return;
    default: {
      const std::size_t size = FixedSize(type);
      if (size == 0) Fail("value has an unknown type");
      if (data.size() < size) Fail("value is shorter than its type");
      AppendScalar(out, type, data.data(), size);
      return;
    }
  }
}

template <class Out>
void AppendValueText(Out& out, std::uint8_t type, std::span<const std::uint8_t> data) {
  if ((type & kArrayFlag) == 0) {
    AppendSingle(out, type, data);
    return;
  }
  const std::uint8_t base = type & 0x7F;
  bool first = true;
  ForEachItem(type, data, [&](std::span<const std::uint8_t> item) {
    if (!first) out += ", ";
    first = false;
    AppendSingle(out, base, item);
  });
}

template void AppendValueText(std::string&, std::uint8_t, std::span<const std::uint8_t>);
template void AppendValueText(TextBuffer&, std::uint8_t, std::span<const std::uint8_t>);
template bool AppendSidText(std::string&, std::span<const std::uint8_t>);
template bool AppendSidText(TextBuffer&, std::span<const std::uint8_t>);
template void AppendUtf16(std::string&, const std::uint8_t*, std::size_t);
template void AppendUtf16(TextBuffer&, const std::uint8_t*, std::size_t);
template void AppendXmlEscaped(std::string&, std::string_view);
template void AppendXmlEscaped(TextBuffer&, std::string_view);

void EventValues::Clear() {
  // The lists keep their room: a reader clears the same values for every record.
  auto keptStrings = std::move(strings);
  auto keptNames = std::move(names);
  keptStrings.clear();
  keptNames.clear();
  *this = EventValues{};
  strings = std::move(keptStrings);
  names = std::move(keptNames);
}

void EventSink::Utf16Text(const std::uint8_t* units, std::size_t count) {
  std::string text;
  AppendUtf16(text, units, count);
  Text(text);
}

// ---------------------------------------------------------------------------------------

struct ChunkDecoder::Impl {
  std::span<const std::uint8_t> chunk;
  // Names and compiled templates outlive the chunk they were read in: the same ones
  // recur in every chunk of a log, and each is decoded and compiled once. Bounded, as
  // a crafted log could bring new ones in every record.
  static constexpr std::size_t kMaxNames = std::size_t{1} << 16;
  static constexpr std::size_t kMaxSharedTemplates = std::size_t{1} << 12;
  // Bytes of compiled programs held at once, and the joined markup of one run and of
  // one program.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxMarkupRun = std::size_t{16} << 10;
  static constexpr std::size_t kMaxJoinedMarkup = std::size_t{256} << 10;
  std::size_t heldBytes = 0;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Name> names;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> nameByUnits;  // UTF-16LE bytes
  std::unordered_map<std::string, Program, TextHash, std::equal_to<>> shared;  // by what Sign gives
  // This chunk's: names and templates by offset, and the templates it alone can use.
  std::unordered_map<std::uint32_t, std::uint32_t> nameIds;
  std::unordered_map<std::uint32_t, const Program*> templates;
  std::unordered_map<std::uint32_t, Program> ownTemplates;
  std::string signature;  // scratch
  // Per depth, for the record and its nested fragments. Deques, because a deeper level
  // is added while the levels above it are still being run from references into them.
  std::deque<Program> programs;
  std::deque<std::vector<RawValue>> values;
  std::deque<std::string> attrText;
  std::vector<std::uint32_t> openElements;      // compile scratch
  std::vector<RawValue> skipped;                // compile scratch
  // The templates used last, by definition offset: records mostly take turns among a
  // few, and a look here costs less than one in the table.
  struct Recent {
    std::uint32_t definition = 0;
    const Program* program = nullptr;
  };
  std::array<Recent, 16> recent{};
  std::string scratch;
  TextBuffer xml;  // event XML for callers that want it in a std::string
  std::uint64_t steps = 0;
  std::size_t text = 0;  // what the walk of the current record has produced

  void Reset(std::span<const std::uint8_t> bytes) {
    chunk = bytes;
    nameIds.clear();
    templates.clear();
    ownTemplates.clear();
    recent.fill(Recent{});
    if (names.size() > kMaxNames || shared.size() > kMaxSharedTemplates || heldBytes > kMaxHeldBytes) {
      shared.clear();
      nameByUnits.clear();
      names.clear();
      heldBytes = 0;
    }
  }

  // --- reading ----------------------------------------------------------------------

  struct Cursor {
    std::uint32_t pos;
    std::uint32_t end;
  };

  void Need(const Cursor& c, std::uint32_t n) const {
    if (c.end < c.pos || c.end - c.pos < n) Fail("binary XML runs past its data");
  }
  std::uint8_t U8(Cursor& c) const {
    Need(c, 1);
    return chunk[c.pos++];
  }
  std::uint16_t U16(Cursor& c) const {
    Need(c, 2);
    const std::uint16_t v = ReadU16(chunk.data() + c.pos);
    c.pos += 2;
    return v;
  }
  std::uint32_t U32(Cursor& c) const {
    Need(c, 4);
    const std::uint32_t v = ReadU32(chunk.data() + c.pos);
    c.pos += 4;
    return v;
  }

  std::uint32_t NameAt(std::uint32_t offset) {
    auto it = nameIds.find(offset);
    if (it != nameIds.end()) return it->second;
    if (offset > chunk.size() || chunk.size() - offset < 10) Fail("name lies outside the chunk");
    const std::uint16_t chars = ReadU16(chunk.data() + offset + 6);
    const std::uint32_t size = 8u + 2u * chars + 2u;
    if (chunk.size() - offset < size) Fail("name runs past the chunk");
    const std::string_view units(reinterpret_cast<const char*>(chunk.data() + offset + 8), 2u * chars);
    if (auto known = nameByUnits.find(units); known != nameByUnits.end()) {
      nameIds.emplace(offset, known->second);
      return known->second;
    }
    Name name;
    AppendUtf16(name.text, chunk.data() + offset + 8, chars);
    name.byteSize = size;
    name.open = "<" + name.text;
    name.close = "</" + name.text + ">";
    name.attr = " " + name.text + "='";
    const auto id = static_cast<std::uint32_t>(names.size());
    names.push_back(std::move(name));
    nameByUnits.emplace(units, id);
    nameIds.emplace(offset, id);
    return id;
  }

  // A name reference: stored in place when it points at the cursor.
  std::uint32_t ReadName(Cursor& c) {
    const std::uint32_t offset = U32(c);
    const std::uint32_t id = NameAt(offset);
    if (offset == c.pos) {
      Need(c, names[id].byteSize);
      c.pos += names[id].byteSize;
    }
    return id;
  }

  void ReadUtf16Text(Cursor& c, std::string& pool, std::uint32_t& off, std::uint32_t& len) {
    const std::uint16_t chars = U16(c);
    Need(c, 2u * chars);
    off = static_cast<std::uint32_t>(pool.size());
    AppendUtf16(pool, chunk.data() + c.pos, chars);
    len = static_cast<std::uint32_t>(pool.size()) - off;
    c.pos += 2u * chars;
  }

  // --- compiling --------------------------------------------------------------------

  // A template instance, its token read, up to its values: the definition it uses
  // (skipped over when it is defined in place) and where the values lie.
  Op ReadTemplateHead(Cursor& c) {
    U8(c);   // unknown, 1
    U32(c);  // template identifier
    const std::uint32_t definition = U32(c);
    if (definition == c.pos) {  // defined here: skip over it
      Need(c, 24);
      const std::uint32_t size = ReadU32(chunk.data() + c.pos + 20);
      c.pos += 24;
      Need(c, size);
      c.pos += size;
    }
    Op op{OpKind::Template};
    op.a = definition;
    op.b = c.pos;
    op.c = c.end;
    return op;
  }

  // Reads the values of a template instance that begin at offset into out; returns
  // where they end.
  std::uint32_t ReadValues(std::uint32_t offset, std::uint32_t end, std::vector<RawValue>& out) {
    Cursor c{offset, end};
    const std::uint32_t count = U32(c);
    if (count > (c.end - c.pos) / 4) Fail("value descriptors run past the data");
    std::uint32_t data = c.pos + 4 * count;
    out.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* d = chunk.data() + c.pos + 4 * i;
      const std::uint16_t size = ReadU16(d);
      if (size > end - data) Fail("substitution value runs past the data");
      out[i] = RawValue{d[2], chunk.subspan(data, size)};
      data += size;
    }
    return data;
  }

  // Turns the tokens between c.pos and c.end into p. withDependency: element starts
  // carry the 16-bit dependency identifier, which only template definitions do;
  // elements written straight into a record or into a binary XML value lack it.
  void Compile(Cursor c, Program& p, bool withDependency) {
    p.Clear();
    openElements.clear();
    bool inAttr = false;
    bool inStartTag = false;
    auto closeAttr = [&] {
      if (inAttr) p.ops.push_back(Op{OpKind::AttrEnd});
      inAttr = false;
    };
    while (c.pos < c.end) {
      const std::uint8_t token = U8(c);
      const std::uint8_t base = token & 0x1F;
      if (inStartTag && base != kAttribute && base != kCloseStart && base != kCloseEmpty &&
          base != kValue && base != kNormalSubst && base != kOptionalSubst && base != kCharRef &&
          base != kEntityRef)
        Fail("unexpected token in a start tag");
      if (inStartTag && !inAttr && (base == kValue || base == kNormalSubst ||
                                    base == kOptionalSubst || base == kCharRef || base == kEntityRef))
        Fail("value outside an attribute in a start tag");
      switch (base) {
        case kEof:
          if (!openElements.empty()) Fail("binary XML ends inside an element");
          return;
        case kFragmentHeader:
          Need(c, 3);
          c.pos += 3;
          break;
        case kOpenStart: {
          if (openElements.size() >= kMaxElementNesting) Fail("elements nest too deeply");
          if (withDependency) U16(c);
          U32(c);  // data size
          Op op{OpKind::Open};
          op.a = ReadName(c);
          if (token & 0x40) U32(c);  // attribute list size
          openElements.push_back(static_cast<std::uint32_t>(p.ops.size()));
          p.ops.push_back(op);
          inStartTag = true;
          break;
        }
        case kAttribute: {
          if (!inStartTag) Fail("attribute outside a start tag");
          closeAttr();
          Op op{OpKind::Attr};
          op.a = ReadName(c);
          p.ops.push_back(op);
          inAttr = true;
          break;
        }
        case kCloseStart:
          if (!inStartTag) Fail("stray close of a start tag");
          closeAttr();
          inStartTag = false;
          p.ops.push_back(Op{OpKind::CloseStart});
          break;
        case kCloseEmpty:
        case kEndElement: {
          if (base == kCloseEmpty ? !inStartTag : inStartTag) Fail("stray end of an element");
          if (openElements.empty()) Fail("end of an element that was not opened");
          closeAttr();
          inStartTag = false;
          Op& open = p.ops[openElements.back()];
          Op op{base == kCloseEmpty ? OpKind::CloseEmpty : OpKind::End};
          op.a = open.a;
          p.ops.push_back(op);
          p.ops[openElements.back()].b = static_cast<std::uint32_t>(p.ops.size());
          openElements.pop_back();
          break;
        }
        case kValue: {
          const std::uint8_t type = U8(c);
          if (type != kStringType) Fail("literal value is not a string");
          Op op{OpKind::Text};
          ReadUtf16Text(c, p.pool, op.a, op.b);
          op.c = op.a;
          op.d = op.b;
          const std::string raw = p.pool.substr(op.a, op.b);
          std::string escaped;
          AppendXmlEscaped(escaped, raw);
          if (escaped != raw) {
            op.c = static_cast<std::uint32_t>(p.pool.size());
            op.d = static_cast<std::uint32_t>(escaped.size());
            p.pool += escaped;
          }
          p.ops.push_back(op);
          break;
        }
        case kCData: {
          Op op{OpKind::CData};
          ReadUtf16Text(c, p.pool, op.a, op.b);
          p.ops.push_back(op);
          break;
        }
        case kCharRef: {
          Op op{OpKind::CharRef};
          op.a = U16(c);
          p.ops.push_back(op);
          break;
        }
        case kEntityRef: {
          Op op{OpKind::EntityRef};
          op.a = ReadName(c);
          p.ops.push_back(op);
          break;
        }
        case kPITarget: {
          Op op{OpKind::PI};
          op.a = ReadName(c);
          if (c.pos < c.end && (chunk[c.pos] & 0x1F) == kPIData) {
            ++c.pos;
            ReadUtf16Text(c, p.pool, op.b, op.c);
          }
          p.ops.push_back(op);
          break;
        }
        case kTemplateInstance: {
          const Op op = ReadTemplateHead(c);
          c.pos = ReadValues(c.pos, c.end, skipped);
          p.ops.push_back(op);
          break;
        }
        case kNormalSubst:
        case kOptionalSubst: {
          Op op{OpKind::Subst};
          op.subst = U16(c);
          op.type = U8(c);
          op.optional = base == kOptionalSubst;
          if (!inAttr && !openElements.empty()) {
            Op& open = p.ops[openElements.back()];
            if (open.c == 0) {
              open.c = 1u + op.subst;
              open.optional = op.optional;
            }
          }
          p.ops.push_back(op);
          break;
        }
        default:
          Fail("unknown binary XML token");
      }
    }
    if (!openElements.empty()) Fail("binary XML ends inside an element");
  }

  const Program& TemplateAt(std::uint32_t definition) {
    Recent& slot = recent[(definition >> 4) & 15];
    if (slot.program && slot.definition == definition) return *slot.program;
    const Program& program = CompiledTemplate(definition);
    slot = Recent{definition, &program};
    return program;
  }

  const Program& CompiledTemplate(std::uint32_t definition) {
    auto it = templates.find(definition);
    if (it != templates.end()) return *it->second;
    if (definition > chunk.size() || chunk.size() - definition < 24) Fail("template lies outside the chunk");
    const std::uint32_t size = ReadU32(chunk.data() + definition + 20);
    const std::uint32_t start = definition + 24;
    if (size > chunk.size() - start) Fail("template runs past the chunk");
    const Cursor body{start, start + size};
    bool shareable = false;
    signature.clear();
    try {
      shareable = Sign(body, signature);
    } catch (const DecodeError&) {
      // Compiling it tells what is wrong.
    }
    const Program* program = nullptr;
    if (shareable) {
      auto found = shared.find(std::string_view(signature));
      if (found == shared.end()) found = shared.emplace(signature, CompiledProgram(body)).first;
      program = &found->second;
    } else {
      program = &ownTemplates.emplace(definition, CompiledProgram(body)).first->second;
    }
    templates.emplace(definition, program);
    return *program;
  }

  Program CompiledProgram(Cursor body) {
    Program program;
    Compile(body, program, true);
    JoinMarkup(program);
    heldBytes += program.pool.size() + program.ops.size() * sizeof(Op) + signature.size();
    return program;
  }

  // A template definition's tokens as Compile reads them, with each name given by its
  // id: two definitions with one signature compile alike, wherever their chunks keep
  // the names. False for one holding a template instance, whose offsets belong to its
  // chunk, or a token Compile refuses.
  bool Sign(Cursor c, std::string& sig) {
    auto put = [&sig](const void* p, std::size_t n) { sig.append(static_cast<const char*>(p), n); };
    auto putText = [&] {
      const std::uint16_t chars = U16(c);
      Need(c, 2u * chars);
      put(&chars, 2);
      put(chunk.data() + c.pos, 2u * chars);
      c.pos += 2u * chars;
    };
    while (c.pos < c.end) {
      const std::uint8_t token = U8(c);
      sig += static_cast<char>(token);
      switch (token & 0x1F) {
        case kEof:
          return true;
        case kFragmentHeader:
          Need(c, 3);
          c.pos += 3;
          break;
        case kOpenStart: {
          U16(c);  // dependency identifier
          U32(c);  // data size
          const std::uint32_t name = ReadName(c);
          put(&name, 4);
          if (token & 0x40) U32(c);  // attribute list size
          break;
        }
        case kAttribute:
        case kEntityRef: {
          const std::uint32_t name = ReadName(c);
          put(&name, 4);
          break;
        }
        case kCloseStart:
        case kCloseEmpty:
        case kEndElement:
          break;
        case kValue:
          sig += static_cast<char>(U8(c));
          putText();
          break;
        case kCData:
          putText();
          break;
        case kCharRef: {
          const std::uint16_t unit = U16(c);
          put(&unit, 2);
          break;
        }
        case kPITarget: {
          const std::uint32_t name = ReadName(c);
          put(&name, 4);
          const bool data = c.pos < c.end && (chunk[c.pos] & 0x1F) == kPIData;
          sig += data ? '\1' : '\0';
          if (data) {
            ++c.pos;
            putText();
          }
          break;
        }
        case kNormalSubst:
        case kOptionalSubst: {
          const std::uint16_t index = U16(c);
          put(&index, 2);
          sig += static_cast<char>(U8(c));
          break;
        }
        default:
          return false;
      }
    }
    return true;
  }

  // --- joining markup -----------------------------------------------------------------

  // Where the operations from i on stop being one piece of markup that no value decides:
  // i itself when op i depends on a value; past AttrEnd for an attribute.
  static std::size_t FixedUnitEnd(const Program& p, std::size_t i) {
    const Op& op = p.ops[i];
    switch (op.kind) {
      case OpKind::Open:
        return op.c == 0 ? i + 1 : i;
      case OpKind::Attr: {
        std::size_t j = i + 1;
        for (; j < p.ops.size() && p.ops[j].kind != OpKind::AttrEnd; ++j) {
          const OpKind k = p.ops[j].kind;
          if (k != OpKind::Text && k != OpKind::CharRef && k != OpKind::EntityRef) return i;
        }
        return j < p.ops.size() ? j + 1 : i;
      }
      case OpKind::CloseStart: case OpKind::CloseEmpty: case OpKind::End: case OpKind::Text:
      case OpKind::CData: case OpKind::CharRef: case OpKind::EntityRef: case OpKind::PI:
        return i + 1;
      default:
        return i;
    }
  }

  // The XML of fixed operations [begin, end), as the writer would put it out.
  void AppendFixedXml(const Program& p, std::size_t begin, std::size_t end, std::string& out) {
    std::string value;
    for (std::size_t i = begin; i < end; ++i) {
      const Op& op = p.ops[i];
      switch (op.kind) {
        case OpKind::Open: out += names[op.a].open; break;
        case OpKind::Attr: {
          value.clear();
          for (++i; p.ops[i].kind != OpKind::AttrEnd; ++i) {
            const Op& part = p.ops[i];
            if (part.kind == OpKind::Text) {
              value.append(p.pool, part.a, part.b);
            } else if (part.kind == OpKind::CharRef) {
              const std::uint8_t unit[2] = {static_cast<std::uint8_t>(part.a & 0xFF),
                                            static_cast<std::uint8_t>(part.a >> 8)};
              AppendUtf16(value, unit, 1);
            } else {
              value += EntityText(names[part.a].text);
            }
          }
          out += names[op.a].attr;
          AppendXmlEscaped(out, value);
          out += '\'';
          break;
        }
        case OpKind::CloseStart: out += '>'; break;
        case OpKind::CloseEmpty: out += "/>"; break;
        case OpKind::End: out += names[op.a].close; break;
        case OpKind::Text: out.append(p.pool, op.c, op.d); break;
        case OpKind::CData:
          out += "<![CDATA[";
          out.append(p.pool, op.a, op.b);
          out += "]]>";
          break;
        case OpKind::CharRef:
          out += "&#";
          AppendUnsigned(out, op.a);
          out += ';';
          break;
        case OpKind::EntityRef:
          out += '&';
          out += names[op.a].text;
          out += ';';
          break;
        case OpKind::PI:
          out += "<?";
          out += names[op.a].text;
          if (op.c != 0) {
            out += ' ';
            out.append(p.pool, op.b, op.c);
          }
          out += "?>";
          break;
        default: break;
      }
    }
  }

  // Puts a Markup operation before each run of fixed operations, holding their XML. The
  // writer copies a run in one piece straight after the operation before it and goes on
  // past it; other sinks still walk the operations one by one. A run never spans a place
  // that a skipped or repeated element jumps to or ends at, and an element that a value
  // decides on lends its start tag to the run after it (Markup d = 1).
  void JoinMarkup(Program& p) {
    const std::size_t n = p.ops.size();
    std::vector<bool> target(n + 1, false);
    for (const Op& op : p.ops)
      if (op.kind == OpKind::Open && op.c != 0) target[op.b] = true;
    std::vector<Op> ops;
    ops.reserve(n + n / 2);
    std::vector<std::uint32_t> moved(n + 1);
    auto copy = [&](std::size_t from, std::size_t to) {
      for (; from < to; ++from) {
        moved[from] = static_cast<std::uint32_t>(ops.size());
        ops.push_back(p.ops[from]);
      }
    };
    std::string xml;
    // Joined markup repeats what the names and texts hold already, and a crafted
    // template can name one long name thousands of times: each run, each program and
    // all programs held together get a share, and markup beyond it stays unjoined.
    const std::size_t budget = std::min(kMaxJoinedMarkup, kMaxHeldBytes - std::min(heldBytes, kMaxHeldBytes));
    std::size_t joined = 0;
    std::size_t i = 0;
    while (i < n) {
      const Op& op = p.ops[i];
      if (op.kind == OpKind::Attr && FixedUnitEnd(p, i) == i) {
        // An attribute holding a value: its literal parts belong to the value.
        std::size_t end = i + 1;
        while (end < n && p.ops[end].kind != OpKind::AttrEnd) ++end;
        copy(i, std::min(end + 1, n));
        i = std::min(end + 1, n);
        continue;
      }
      const bool decided = op.kind == OpKind::Open && op.c != 0;
      const std::size_t start = decided ? i + 1 : i;
      xml.clear();
      if (decided) xml += names[op.a].open;
      std::size_t end = start;
      while (end < n && (end == i || !target[end])) {
        const std::size_t next = FixedUnitEnd(p, end);
        if (next == end) break;
        const std::size_t before = xml.size();
        AppendFixedXml(p, end, next, xml);
        if (xml.size() > kMaxMarkupRun || joined + xml.size() > budget) {
          xml.resize(before);
          break;
        }
        end = next;
      }
      if (end == start) {
        // Op i decides on a value, or its markup is left unjoined: its unit goes whole.
        const std::size_t unit = std::max(FixedUnitEnd(p, i), i + 1);
        copy(i, unit);
        i = unit;
        continue;
      }
      joined += xml.size();
      if (decided) copy(i, i + 1);
      Op markup{OpKind::Markup};
      markup.a = static_cast<std::uint32_t>(p.pool.size());
      markup.b = static_cast<std::uint32_t>(xml.size());
      markup.c = static_cast<std::uint32_t>(ops.size() + 1 + (end - start));
      markup.d = decided ? 1 : 0;
      p.pool += xml;
      const auto at = static_cast<std::uint32_t>(ops.size());
      copy(start, end);
      ops.insert(ops.begin() + at, markup);
      moved[start] = at;  // a jump to the run lands on its markup
      for (std::size_t k = start + 1; k < end; ++k) ++moved[k];
      i = end;
    }
    moved[n] = static_cast<std::uint32_t>(ops.size());
    for (Op& op : ops)
      if (op.kind == OpKind::Open && op.c != 0) op.b = moved[op.b];
    p.ops = std::move(ops);
  }

  static std::string_view EntityText(std::string_view name) {
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    return {};
  }

  std::vector<RawValue>& ValuesAt(int depth) {
    if (values.size() <= static_cast<std::size_t>(depth)) values.resize(static_cast<std::size_t>(depth) + 1);
    return values[static_cast<std::size_t>(depth)];
  }
  Program& ProgramAt(int depth) {
    if (programs.size() <= static_cast<std::size_t>(depth)) programs.resize(static_cast<std::size_t>(depth) + 1);
    return programs[static_cast<std::size_t>(depth)];
  }
  std::string& AttrTextAt(int depth) {
    if (attrText.size() <= static_cast<std::size_t>(depth)) attrText.resize(static_cast<std::size_t>(depth) + 1);
    return attrText[static_cast<std::size_t>(depth)];
  }
};

namespace {

constexpr std::uint32_t kNoArray = 0xFFFFFFFFu;
// One item of an array value.
using Item = std::span<const std::uint8_t>;

// Walks compiled programs, filling in substitution values, into a sink.
template <class Sink>
class Runner {
 public:
  Runner(ChunkDecoder::Impl& d, Sink& sink) : d_(d), sink_(sink) {}

  void RunFragment(std::span<const std::uint8_t> bytes, int depth, bool withDependency) {
    if (depth > kMaxDepth) Fail("binary XML nests too deeply");
    const auto start = static_cast<std::uint32_t>(bytes.data() - d_.chunk.data());
    const ChunkDecoder::Impl::Cursor c{start, start + static_cast<std::uint32_t>(bytes.size())};
    if (RunSoleTemplate(c, depth)) return;
    Program& p = d_.ProgramAt(depth);
    d_.Compile(c, p, withDependency);
    Run(p, 0, p.ops.size(), {}, depth, kNoArray, nullptr);
  }

 private:
  std::string_view NameOf(std::uint32_t id) const { return d_.names[id].text; }

  // The XML writer takes each tag with its markup in one piece.
  static constexpr bool kFramed = std::is_same_v<Sink, XmlWriter>;
  // Where an attribute value is put together: in place in the writer's output, or
  // apart for other sinks.
  using ValueText = std::conditional_t<kFramed, TextBuffer, std::string>;

  static bool IsNull(const RawValue* v) { return v == nullptr || v->type == kNullType; }

  // Counts the text a sink other than the XML writer is given (the writer's own output
  // is its measure, see the end of Run): values repeated by references count each time,
  // and so do names and literal text; what else an operation gives is bounded by the
  // number of operations.
  void Charge(std::size_t n) {
    if constexpr (!kFramed) {
      d_.text += n;
      if (d_.text > kMaxEventText) Fail("rendered event is too large");
    }
  }

  // The value of substitution op inside an element repeated per array item.
  template <class Out>
  void AppendSubst(Out& out, const RawValue& v, std::uint32_t index, std::uint32_t arrayIndex, const Item* item) {
    if ((v.type & kArrayFlag) && index == arrayIndex) {
      if (item) AppendSingle(out, v.type & 0x7F, *item);
      return;
    }
    AppendValueText(out, v.type, v.data);
  }

  void Run(const Program& p, std::size_t begin, std::size_t end, std::span<const RawValue> values,
           int depth, std::uint32_t arrayIndex, const Item* item) {
    std::string& attr = d_.AttrTextAt(depth);
    // Where the attribute value goes: the writer's own output, escaped in place at its
    // end if need be, or else the scratch text handed to the sink.
    ValueText* value = nullptr;
    if constexpr (!kFramed) value = &attr;
    std::size_t attrMark = 0;   // writer output before the attribute
    std::size_t attrStart = 0;  // writer output where the value begins
    std::uint32_t attrName = 0;
    bool attrHadNull = false;
    bool attrPlain = true;  // nothing in the value so far that XML would escape
    bool inAttr = false;
    // Counted by the operations a call may run, which bounds those it does run.
    d_.steps += end - begin;
    if (d_.steps > kMaxSteps) Fail("record is too complex to render");
    for (std::size_t i = begin; i < end; ++i) {
      const Op& op = p.ops[i];
      switch (op.kind) {
        case OpKind::Open: {
          if (op.c != 0) {
            const std::uint32_t index = op.c - 1;
            const RawValue* v = index < values.size() ? &values[index] : nullptr;
            if (op.optional && IsNull(v)) {
              i = op.b - 1;  // an optional value that is absent drops its element
              continue;
            }
            if (v && (v->type & kArrayFlag) && index != arrayIndex) {
              // The element once per item (once with nothing in it for an empty array).
              const std::size_t n = ForEachItem(v->type, v->data, [&](const Item& piece) {
                Run(p, i, op.b, values, depth, index, &piece);
              });
              if (n == 0) Run(p, i, op.b, values, depth, index, nullptr);
              i = op.b - 1;
              continue;
            }
          }
          Charge(NameOf(op.a).size());
          if constexpr (kFramed) {
            if (!(i + 1 < end && p.ops[i + 1].kind == OpKind::Markup && p.ops[i + 1].d))
              sink_.StartTag(d_.names[op.a].open);
          } else {
            sink_.StartElement(NameOf(op.a));
          }
          break;
        }
        case OpKind::Attr:
          if constexpr (kFramed) {
            value = &sink_.Output();
            attrMark = value->size();
            *value += d_.names[op.a].attr;
            attrStart = value->size();
          } else {
            attr.clear();
          }
          attrName = op.a;
          attrHadNull = false;
          attrPlain = true;
          inAttr = true;
          break;
        case OpKind::AttrEnd:
          inAttr = false;
          if constexpr (kFramed) {
            if (attrHadNull && value->size() == attrStart) {
              value->resize(attrMark);
            } else {
              if (!attrPlain) sink_.EscapeFrom(attrStart);
              *value += '\'';
            }
            break;
          }
          if (attrHadNull && attr.empty()) break;
          if (attrPlain) {
            sink_.PlainAttribute(NameOf(attrName), attr);
          } else {
            sink_.Attribute(NameOf(attrName), attr);
          }
          break;
        case OpKind::CloseStart:
          sink_.CloseStartTag();
          break;
        case OpKind::CloseEmpty:
          sink_.EndElement(NameOf(op.a), true);
          break;
        case OpKind::End:
          if constexpr (kFramed) {
            sink_.EndTag(d_.names[op.a].close);
          } else {
            sink_.EndElement(NameOf(op.a), false);
          }
          break;
        case OpKind::Text:
        case OpKind::CData: {
          const std::string_view text(p.pool.data() + op.a, op.b);
          Charge(op.b);
          if (inAttr) {
            *value += text;
            // escaping only ever lengthens text: equal lengths mean nothing to escape
            attrPlain = attrPlain && op.kind == OpKind::Text && op.b == op.d;
          } else if (op.kind == OpKind::Text) {
            sink_.Literal(text, std::string_view(p.pool.data() + op.c, op.d));
          } else {
            sink_.CData(text);
          }
          break;
        }
        case OpKind::CharRef:
          if (inAttr) {
            AppendCodeUnit(*value, static_cast<std::uint16_t>(op.a));
            attrPlain = false;
          } else {
            sink_.CharRef(static_cast<std::uint16_t>(op.a));
          }
          break;
        case OpKind::EntityRef:
          if (inAttr) {
            *value += ChunkDecoder::Impl::EntityText(NameOf(op.a));
            attrPlain = false;
          } else {
            sink_.EntityRef(NameOf(op.a));
          }
          break;
        case OpKind::PI:
          Charge(NameOf(op.a).size() + op.c);
          sink_.ProcessingInstruction(NameOf(op.a), std::string_view(p.pool.data() + op.b, op.c));
          break;
        case OpKind::Subst: {
          const RawValue* v = op.subst < values.size() ? &values[op.subst] : nullptr;
          if (IsNull(v)) {
            if (inAttr) attrHadNull = true;
            break;
          }
          if (v->type == kBinXmlType) {
            if (!inAttr && !v->data.empty()) RunFragment(v->data, depth + 1, false);
            break;
          }
          if (inAttr) {
            const std::size_t before = value->size();
            AppendSubst(*value, *v, op.subst, arrayIndex, item);
            Charge(value->size() - before);
            attrPlain = attrPlain && !(v->type & kArrayFlag) && v->type != kAnsiStringType && v->type != kStringType;
          } else if (v->type == kStringType) {
            std::size_t units = v->data.size() / 2;
            while (units > 0 && ReadU16(v->data.data() + 2 * (units - 1)) == 0) --units;
            Charge(units);
            sink_.Utf16Text(v->data.data(), units);
          } else if (!(v->type & kArrayFlag) && v->type != kAnsiStringType) {
            if constexpr (kFramed) {
              sink_.PlainValue(v->type, v->data);
            } else {
              std::string& s = d_.scratch;
              s.clear();
              AppendSingle(s, v->type, v->data);
              Charge(s.size());
              sink_.PlainText(s);
            }
          } else {
            std::string& s = d_.scratch;
            s.clear();
            AppendSubst(s, *v, op.subst, arrayIndex, item);
            Charge(s.size());
            sink_.Text(s);
          }
          break;
        }
        case OpKind::Template:
          RunTemplate(op, depth);
          break;
        case OpKind::Markup:
          if constexpr (kFramed) {
            sink_.StartTag(std::string_view(p.pool.data() + op.a, op.b));
            i = op.c - 1;
          }
          break;
      }
      if constexpr (kFramed) {
        // The markup after an operation is copied without another turn of the loop.
        if (i + 1 < end && p.ops[i + 1].kind == OpKind::Markup) {
          const Op& next = p.ops[i + 1];
          sink_.StartTag(std::string_view(p.pool.data() + next.a, next.b));
          i = next.c - 1;
        }
        // Values repeated by references make the event's XML grow with each turn.
        if (sink_.PastLimit()) Fail("rendered event is too large");
      }
    }
  }

  void RunTemplate(const Op& instance, int depth) {
    ReadInstanceValues(instance, depth);
    RunInstance(instance, depth);
  }

  // Runs a fragment that is one template instance, as most records are, without a
  // program of its own; false when the fragment holds more.
  bool RunSoleTemplate(ChunkDecoder::Impl::Cursor c, int depth) {
    const std::span<const std::uint8_t> chunk = d_.chunk;
    if (c.pos < c.end && (chunk[c.pos] & 0x1F) == kFragmentHeader) {
      d_.Need(c, 4);
      c.pos += 4;
    }
    if (c.pos >= c.end || (chunk[c.pos] & 0x1F) != kTemplateInstance) return false;
    ++c.pos;
    const Op instance = d_.ReadTemplateHead(c);
    const std::uint32_t after = ReadInstanceValues(instance, depth);
    if (after < c.end && (chunk[after] & 0x1F) != kEof) return false;
    RunInstance(instance, depth);
    return true;
  }

  // Reads an instance's values for the level below depth; returns where they end.
  std::uint32_t ReadInstanceValues(const Op& instance, int depth) {
    if (depth + 1 > kMaxDepth) Fail("binary XML nests too deeply");
    return d_.ReadValues(instance.b, instance.c, d_.ValuesAt(depth + 1));
  }

  // Runs an instance's template with the values ReadInstanceValues read.
  void RunInstance(const Op& instance, int depth) {
    const Program& t = d_.TemplateAt(instance.a);
    Run(t, 0, t.ops.size(), d_.ValuesAt(depth + 1), depth + 1, kNoArray, nullptr);
  }

  template <class Out>
  static void AppendCodeUnit(Out& out, std::uint16_t unit) {
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)};
    AppendUtf16(out, bytes, 1);
  }


  ChunkDecoder::Impl& d_;
  Sink& sink_;
};

template <class Sink>
bool WalkWith(ChunkDecoder::Impl& d, std::span<const std::uint8_t> eventXml, Sink& sink, std::string* error) {
  if (eventXml.empty() || eventXml.data() < d.chunk.data() ||
      eventXml.data() + eventXml.size() > d.chunk.data() + d.chunk.size()) {
    if (error) *error = "record data lies outside its chunk";
    return false;
  }
  d.steps = 0;
  d.text = 0;
  try {
    Runner<Sink> runner(d, sink);
    runner.RunFragment(eventXml, 0, false);
    return true;
  } catch (const DecodeError& e) {
    if (error) *error = e.what();
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory rendering the record";
  } catch (const std::length_error&) {
    if (error) *error = "record is too large to render";
  }
  return false;
}

}  // namespace

ChunkDecoder::ChunkDecoder() : impl_(std::make_unique<Impl>()) {}
ChunkDecoder::~ChunkDecoder() = default;

void ChunkDecoder::Reset(std::span<const std::uint8_t> chunk) { impl_->Reset(chunk); }

bool ChunkDecoder::RenderXml(std::span<const std::uint8_t> eventXml, std::string& out, std::string* error) {
  TextBuffer& xml = impl_->xml;
  xml.clear();
  XmlWriter writer(xml);
  const bool ok = WalkWith(*impl_, eventXml, writer, error);
  out.append(xml.data(), xml.size());
  return ok;
}

bool ChunkDecoder::RenderXml(std::span<const std::uint8_t> eventXml, TextBuffer& out, std::string* error) {
  XmlWriter writer(out);
  return WalkWith(*impl_, eventXml, writer, error);
}

bool ChunkDecoder::ReadValues(std::span<const std::uint8_t> eventXml, EventValues& values, std::string* error) {
  values.Clear();
  ValueReader reader(values);
  return WalkWith(*impl_, eventXml, reader, error);
}

bool ChunkDecoder::Walk(std::span<const std::uint8_t> eventXml, EventSink& sink, std::string* error) {
  return WalkWith(*impl_, eventXml, sink, error);
}

// --- XmlWriter ---------------------------------------------------------------------------

XmlWriter::XmlWriter(TextBuffer& out) : out_(out), limit_(out.size() + kMaxEventText) {}

void XmlWriter::StartElement(std::string_view name) {
  Room(name.size() + 1);
  out_ += '<';
  out_ += name;
}

void XmlWriter::Attribute(std::string_view name, std::string_view value) {
  Room(name.size() + value.size() + 4);
  out_ += ' ';
  out_ += name;
  out_ += "='";
  AppendXmlEscaped(out_, value);
  out_ += '\'';
}

void XmlWriter::PlainAttribute(std::string_view name, std::string_view value) {
  Room(name.size() + value.size() + 4);
  out_ += ' ';
  out_ += name;
  out_ += "='";
  out_ += value;
  out_ += '\'';
}

void XmlWriter::StartTag(std::string_view open) {
  Room(open.size());
  out_ += open;
}

void XmlWriter::EndTag(std::string_view close) {
  Room(close.size());
  out_ += close;
}

void XmlWriter::EscapeFrom(std::size_t start) {
  const std::size_t plain = PlainRun(out_.data() + start, out_.size() - start);
  if (start + plain == out_.size()) return;
  tail_.assign(out_.data() + start + plain, out_.size() - start - plain);
  out_.resize(start + plain);
  AppendXmlEscaped(out_, tail_);
}

void XmlWriter::PlainValue(std::uint8_t type, std::span<const std::uint8_t> data) {
  AppendSingle(out_, type, data);
}

void XmlWriter::CloseStartTag() { out_ += '>'; }

void XmlWriter::EndElement(std::string_view name, bool empty) {
  Room(name.size() + 3);
  if (empty) {
    out_ += "/>";
  } else {
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
}

void XmlWriter::Text(std::string_view text) {
  Room(text.size());
  AppendXmlEscaped(out_, text);
}

void XmlWriter::Literal(std::string_view, std::string_view escaped) {
  Room(escaped.size());
  out_ += escaped;
}

void XmlWriter::PlainText(std::string_view text) {
  Room(text.size());
  out_ += text;
}

void XmlWriter::Utf16Text(const std::uint8_t* units, std::size_t count) {
  Room(count);
  // Most values are ASCII with nothing to escape: those units are copied across through
  // a small buffer. From the first other unit on, the text is converted and then
  // escaped from the first character that needs it.
  char buf[256];
  std::size_t i = 0;
  while (i < count) {
    const std::size_t stop = std::min(count, i + sizeof buf);
    std::size_t n = 0;
#if defined(__SSE2__)
    // Eight units at a time while all are ASCII with nothing to escape.
    for (; i + 8 <= stop; i += 8, n += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
      const __m128i wide = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF) break;
      const __m128i narrow = _mm_packus_epi16(v, v);
      if (_mm_movemask_epi8(EscapeCandidates(narrow)) & 0xFF) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(buf + n), narrow);
    }
#endif
    for (; i < stop; ++i) {
      const std::uint16_t c = ReadU16(units + 2 * i);
      if (c >= 0x80 || kNeedsEscape[c]) break;
      buf[n++] = static_cast<char>(c);
    }
    out_.append(buf, n);
    if (i < stop) break;
  }
  if (i == count) return;
  const std::size_t start = out_.size();
  AppendUtf16(out_, units + 2 * i, count - i);
  EscapeFrom(start);
}

void XmlWriter::CharRef(std::uint16_t codeUnit) {
  out_ += "&#";
  AppendUnsigned(out_, codeUnit);
  out_ += ';';
}

void XmlWriter::EntityRef(std::string_view name) {
  Room(name.size() + 2);
  out_ += '&';
  out_ += name;
  out_ += ';';
}

void XmlWriter::CData(std::string_view text) {
  Room(text.size() + 12);
  out_ += "<![CDATA[";
  out_ += text;
  out_ += "]]>";
}

void XmlWriter::ProcessingInstruction(std::string_view target, std::string_view data) {
  Room(target.size() + data.size() + 5);
  out_ += "<?";
  out_ += target;
  if (!data.empty()) {
    out_ += ' ';
    out_ += data;
  }
  out_ += "?>";
}

// --- ValueReader -------------------------------------------------------------------------

namespace {

template <class T>
std::optional<T> ParseNumber(std::string_view text) {
  std::uint64_t v = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return static_cast<T>(v);
}

}  // namespace

void ValueReader::StartElement(std::string_view name) {
  ++depth_;
  if (v_.strings.size() > 65536) Fail("event has too many values");
  if (depth_ == 2) {
    section_ = name == "System" ? Section::System
               : name == "EventData" ? Section::EventData
               : name == "UserData" ? Section::UserData
                                    : Section::Other;
  } else if (depth_ == 3 && section_ == Section::System) {
    field_ = name;
    text_.clear();
  } else if (depth_ == 3 && section_ == Section::EventData) {
    field_ = name;
    text_.clear();
    dataName_.clear();
  } else if (depth_ >= 4 && section_ == Section::UserData) {
    text_.clear();
    leaf_ = true;
  }
}

void ValueReader::Attribute(std::string_view name, std::string_view value) {
  if (depth_ == 3 && section_ == Section::System) {
    if (field_ == "Provider") {
      if (name == "Name") v_.provider = value;
      else if (name == "Guid") v_.providerGuid = value;
      else if (name == "EventSourceName") v_.eventSourceName = value;
    } else if (field_ == "EventID" && name == "Qualifiers") {
      v_.qualifiers = ParseNumber<std::uint16_t>(value);
    } else if (field_ == "TimeCreated" && name == "SystemTime") {
      v_.timeCreated = ParseFiletime(value);
    } else if (field_ == "Correlation") {
      if (name == "ActivityID") v_.activityId = value;
      else if (name == "RelatedActivityID") v_.relatedActivityId = value;
    } else if (field_ == "Execution") {
      if (name == "ProcessID") v_.processId = ParseNumber<std::uint32_t>(value);
      else if (name == "ThreadID") v_.threadId = ParseNumber<std::uint32_t>(value);
    } else if (field_ == "Security" && name == "UserID") {
      v_.userSid = value;
    }
  } else if (depth_ == 3 && section_ == Section::EventData && name == "Name") {
    dataName_ = value;
  }
}

void ValueReader::Text(std::string_view text) {
  if (section_ == Section::System || section_ == Section::EventData || section_ == Section::UserData) {
    if (text_.size() + text.size() > kMaxEventText) Fail("event value is too large");
    text_ += text;
  }
}

void ValueReader::Utf16Text(const std::uint8_t* units, std::size_t count) {
  if (section_ == Section::System || section_ == Section::EventData || section_ == Section::UserData) {
    if (text_.size() + count > kMaxEventText) Fail("event value is too large");
    AppendUtf16(text_, units, count);
  }
}

void ValueReader::CharRef(std::uint16_t codeUnit) {
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(codeUnit & 0xFF), static_cast<std::uint8_t>(codeUnit >> 8)};
  std::string s;
  AppendUtf16(s, bytes, 1);
  Text(s);
}

void ValueReader::EntityRef(std::string_view name) {
  if (name == "amp") Text("&");
  else if (name == "lt") Text("<");
  else if (name == "gt") Text(">");
  else if (name == "quot") Text("\"");
  else if (name == "apos") Text("'");
}

void ValueReader::EndElement(std::string_view name, bool) {
  if (depth_ == 3 && section_ == Section::System) {
    if (name == "EventID") {
      if (auto n = ParseNumber<std::uint32_t>(text_)) v_.eventId = *n;
    } else if (name == "Version") {
      v_.version = ParseNumber<std::uint8_t>(text_);
    } else if (name == "Level") {
      v_.level = ParseNumber<std::uint8_t>(text_);
    } else if (name == "Task") {
      v_.task = ParseNumber<std::uint16_t>(text_);
    } else if (name == "Opcode") {
      v_.opcode = ParseNumber<std::uint8_t>(text_);
    } else if (name == "Keywords") {
      v_.keywords = ParseNumber<std::uint64_t>(text_);
    } else if (name == "EventRecordID") {
      if (auto n = ParseNumber<std::uint64_t>(text_)) v_.eventRecordId = *n;
    } else if (name == "Channel") {
      v_.channel = text_;
    } else if (name == "Computer") {
      v_.computer = text_;
    }
    text_.clear();
  } else if (depth_ == 3 && section_ == Section::EventData) {
    if (name == "Data") {
      v_.strings.push_back(text_);
      v_.names.push_back(dataName_);
    } else if (name == "Binary") {
      v_.binary = text_;
    }
    text_.clear();
  } else if (depth_ >= 4 && section_ == Section::UserData) {
    if (leaf_) {
      v_.strings.push_back(text_);
      v_.names.emplace_back(name);
    }
    leaf_ = false;
    text_.clear();
  }
  if (depth_ == 2) section_ = Section::None;
  --depth_;
}

}  // namespace platform::evtx
