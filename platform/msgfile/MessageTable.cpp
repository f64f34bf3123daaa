// Bounded readers for MESSAGE_RESOURCE_DATA and the PE/COFF resource tree around it.
#include "platform/msgfile/MessageTable.h"

#include <algorithm>
#include <set>

#include "platform/core/Text.h"

namespace platform {

namespace {

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// True when [at, at + length) lies inside a buffer of size bytes, without overflow.
bool Fits(std::size_t size, std::uint64_t at, std::uint64_t length) {
  return at <= size && length <= size - at;
}

// Code page 1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string AnsiToUtf8(std::span<const std::uint8_t> text) {
  std::u16string wide;
  for (std::uint8_t c : text) {
    if (c == 0) break;
    wide.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
  }
  return Utf16ToUtf8(wide);
}

// MESSAGE_RESOURCE_ENTRY.Flags
constexpr std::uint16_t kEntryUnicode = 0x0001;
constexpr std::uint16_t kEntryUtf8 = 0x0002;

constexpr std::uint16_t kRtMessageTable = 11;
constexpr std::uint32_t kHighBit = 0x80000000u;
// Real message files carry one table per language, a few dozen at most; the cap keeps a
// crafted resource tree from multiplying the work.
constexpr std::size_t kMaxTables = 64;

}  // namespace

std::optional<MessageTable> MessageTable::Parse(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                std::size_t offset, std::size_t size, DWORD* error) {
  *error = ERROR_INVALID_DATA;
  if (!file || !Fits(file->size(), offset, size)) return std::nullopt;
  std::span<const std::uint8_t> b(file->data() + offset, size);
  if (b.size() < 4) return std::nullopt;
  std::uint32_t blocks = U32(b, 0);
  if (!Fits(b.size(), 4, std::uint64_t{blocks} * 12)) return std::nullopt;
  for (std::uint32_t i = 0; i < blocks; ++i) {
    std::size_t at = 4 + std::size_t{i} * 12;
    std::uint32_t low = U32(b, at), high = U32(b, at + 4), entries = U32(b, at + 8);
    if (low > high || !Fits(b.size(), entries, 4)) return std::nullopt;
  }
  MessageTable table;
  table.file_ = std::move(file);
  table.offset_ = offset;
  table.size_ = size;
  *error = ERROR_SUCCESS;
  return table;
}

std::optional<MessageTable> MessageTable::Parse(std::span<const std::uint8_t> bytes, DWORD* error) {
  auto file = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  return Parse(file, 0, file->size(), error);
}

std::span<const std::uint8_t> MessageTable::Bytes() const {
  return std::span<const std::uint8_t>(file_->data() + offset_, size_);
}

std::optional<std::string> MessageTable::Find(DWORD id, DWORD* error) const {
  std::span<const std::uint8_t> b = Bytes();
  std::uint32_t blocks = U32(b, 0);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    std::size_t at = 4 + std::size_t{i} * 12;
    std::uint32_t low = U32(b, at), high = U32(b, at + 4);
    if (id < low || id > high) continue;
    // Entries have no index: step over the ones before id by their Length. Each step
    // moves at least one header forward, so the walk ends within the buffer.
    std::uint64_t pos = U32(b, at + 8);
    *error = ERROR_INVALID_DATA;
    for (std::uint32_t skip = id - low;; --skip) {
      if (!Fits(b.size(), pos, 4)) return std::nullopt;
      std::uint16_t length = U16(b, pos);
      if (length < 4 || !Fits(b.size(), pos, length)) return std::nullopt;
      if (skip == 0) {
        std::uint16_t flags = U16(b, pos + 2);
        auto text = b.subspan(pos + 4, length - 4);
        *error = ERROR_SUCCESS;
        if (flags & kEntryUnicode) return Utf16LeToUtf8(text, true);
        if (flags & kEntryUtf8) {
          std::string utf8(text.begin(), text.end());
          return utf8.substr(0, utf8.find('\0'));
        }
        return AnsiToUtf8(text);
      }
      pos += length;
    }
  }
  *error = ERROR_MR_MID_NOT_FOUND;
  return std::nullopt;
}

std::vector<std::pair<DWORD, DWORD>> MessageTable::IdRanges() const {
  std::span<const std::uint8_t> b = Bytes();
  std::vector<std::pair<DWORD, DWORD>> ranges;
  std::uint32_t blocks = U32(b, 0);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    std::size_t at = 4 + std::size_t{i} * 12;
    ranges.emplace_back(U32(b, at), U32(b, at + 4));
  }
  return ranges;
}

namespace {

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
};

// The file range behind [rva, rva + length), or nullopt when no section's raw data holds it.
std::optional<std::size_t> RvaToOffset(const std::vector<Section>& sections, std::size_t fileSize,
                                       std::uint32_t rva, std::uint64_t length) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    std::uint64_t into = rva - s.virtualAddress;
    if (into + length > s.rawSize) continue;
    std::uint64_t offset = std::uint64_t{s.rawPointer} + into;
    if (!Fits(fileSize, offset, length)) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }
  return std::nullopt;
}

// The resource section as seen from its root: offsets in the directory are relative to it.
struct ResourceTree {
  std::span<const std::uint8_t> bytes;

  // IMAGE_RESOURCE_DIRECTORY entries at offset: (Name, OffsetToData) pairs.
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> Entries(std::uint32_t offset) const {
    if (!Fits(bytes.size(), offset, 16)) return std::nullopt;
    std::uint32_t count = std::uint32_t{U16(bytes, offset + 12)} + U16(bytes, offset + 14);
    if (!Fits(bytes.size(), std::uint64_t{offset} + 16, std::uint64_t{count} * 8)) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::size_t at = offset + 16 + std::size_t{i} * 8;
      entries.emplace_back(U32(bytes, at), U32(bytes, at + 4));
    }
    return entries;
  }
};

}  // namespace

std::optional<std::vector<MessageResource>> ParseMessageFile(std::span<const std::uint8_t> bytes,
                                                             DWORD* error) {
  auto file = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  std::span<const std::uint8_t> b(*file);

  if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') {
    auto table = MessageTable::Parse(file, 0, file->size(), error);
    if (!table) return std::nullopt;
    return std::vector<MessageResource>{{0, 0, std::move(*table)}};
  }

  *error = ERROR_BAD_EXE_FORMAT;
  // IMAGE_DOS_HEADER.e_lfanew, then "PE\0\0" and IMAGE_FILE_HEADER.
  if (b.size() < 64) return std::nullopt;
  std::uint32_t pe = U32(b, 0x3C);
  if (!Fits(b.size(), pe, 24) || b[pe] != 'P' || b[pe + 1] != 'E' || b[pe + 2] != 0 || b[pe + 3] != 0)
    return std::nullopt;
  std::uint16_t sectionCount = U16(b, pe + 6);
  std::uint16_t optionalSize = U16(b, pe + 20);
  std::uint64_t optional = std::uint64_t{pe} + 24;
  if (!Fits(b.size(), optional, optionalSize) || optionalSize < 2) return std::nullopt;

  // IMAGE_OPTIONAL_HEADER32/64: NumberOfRvaAndSizes and the data directories follow the
  // fixed fields, whose length depends on Magic.
  std::uint16_t magic = U16(b, optional);
  std::uint64_t fixed;
  if (magic == 0x10B) fixed = 96;
  else if (magic == 0x20B) fixed = 112;
  else return std::nullopt;
  if (optionalSize < fixed) return std::nullopt;
  std::uint32_t directoryCount = U32(b, optional + fixed - 4);
  std::vector<MessageResource> resources;
  constexpr std::uint32_t kResourceDirectory = 2;
  if (directoryCount <= kResourceDirectory || optionalSize < fixed + 8 * (kResourceDirectory + 1)) {
    *error = ERROR_SUCCESS;
    return resources;
  }
  std::uint32_t resourceRva = U32(b, optional + fixed + 8 * kResourceDirectory);

  std::uint64_t sectionTable = optional + optionalSize;
  if (!Fits(b.size(), sectionTable, std::uint64_t{sectionCount} * 40)) return std::nullopt;
  std::vector<Section> sections;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    std::size_t at = sectionTable + std::size_t{i} * 40;
    sections.push_back({U32(b, at + 12), U32(b, at + 8), U32(b, at + 16), U32(b, at + 20)});
  }
  if (resourceRva == 0) {
    *error = ERROR_SUCCESS;
    return resources;
  }

  // The tree may reach to the end of the section that holds its root.
  ResourceTree tree;
  for (const Section& s : sections) {
    if (resourceRva < s.virtualAddress || resourceRva - s.virtualAddress >= s.rawSize) continue;
    std::uint64_t into = resourceRva - s.virtualAddress;
    std::uint64_t start = std::uint64_t{s.rawPointer} + into;
    if (start >= b.size()) return std::nullopt;
    // Raw data cut short by the end of the file still serves what it holds.
    tree.bytes = b.subspan(start, std::min<std::uint64_t>(s.rawSize - into, b.size() - start));
    break;
  }
  if (tree.bytes.empty()) return std::nullopt;

  auto types = tree.Entries(0);
  if (!types) return std::nullopt;
  std::optional<std::uint32_t> messageTables;
  for (auto [name, data] : *types) {
    if (name == kRtMessageTable && (data & kHighBit)) {
      messageTables = data & ~kHighBit;
      break;
    }
  }
  if (!messageTables) {
    *error = ERROR_SUCCESS;
    return resources;
  }

  auto names = tree.Entries(*messageTables);
  if (!names) return std::nullopt;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (auto [name, nameData] : *names) {
    if (!(nameData & kHighBit)) return std::nullopt;
    auto languages = tree.Entries(nameData & ~kHighBit);
    if (!languages) return std::nullopt;
    for (auto [language, leaf] : *languages) {
      if ((leaf & kHighBit) || (language & kHighBit)) return std::nullopt;
      // IMAGE_RESOURCE_DATA_ENTRY: OffsetToData is an RVA, not a tree offset.
      if (!Fits(tree.bytes.size(), leaf, 16)) return std::nullopt;
      std::uint32_t rva = U32(tree.bytes, leaf), size = U32(tree.bytes, leaf + 4);
      auto offset = RvaToOffset(sections, b.size(), rva, size);
      if (!offset) return std::nullopt;
      seen.emplace(rva, size);
      if (seen.size() > kMaxTables) return std::nullopt;
      auto table = MessageTable::Parse(file, *offset, size, error);
      if (!table) return std::nullopt;
      resources.push_back({(name & kHighBit) ? 0 : name, language, std::move(*table)});
      // Parse reported success; a later damaged leaf must not fail with that.
      *error = ERROR_BAD_EXE_FORMAT;
      if (resources.size() > kMaxTables * 4) return std::nullopt;
    }
  }
  *error = ERROR_SUCCESS;
  return resources;
}

}  // namespace platform
