// SavedFilters.dat records and the suppression test.
#include "console/core/SuppressionFilters.h"

#include <cstring>

#include "platform/core/Text.h"

namespace vardel {
namespace {

// Copies at most width bytes and pads with blanks to exactly width, so every later field keeps its
// fixed offset.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  // Example: 29 ASCII bytes then a two-byte character, with width 30. Length 30 lands on the
  // second byte, a continuation byte, so it drops to 29 and one blank pads the field.
  std::size_t length = std::min(text.size(), width);
  // A cut inside a UTF-8 character would leave a byte no reader can show.
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  out.insert(out.end(), width - length, 0x20);
}

template <typename T>
void PutValue(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // little-endian host, as the file is
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// There is no bounds check, so the caller must supply at least offset + sizeof(T) bytes.
template <typename T>
T GetValue(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::string GetText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  // Keeps all width bytes, padding and NULs included; StripNulls is applied wherever the text is
  // compared.
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), width);
}

}  // namespace

// Fields go in file order at these offsets: name 0, date flag 50, begin 52, end 60, mask 68,
// source 72, category 102, user 152, computer 202, event ID 232. They end at 236 bytes with no
// gaps.
std::vector<std::uint8_t> EncodeFilterRecord(const SuppressionFilter& f) {
  std::vector<std::uint8_t> out;
  out.reserve(kFilterRecordSize);
  PutText(out, f.FilterName, 50);
  PutValue<std::int16_t>(out, f.FilterByDate);
  PutValue<double>(out, f.BeginDate);
  PutValue<double>(out, f.EndDate);
  PutValue<std::int32_t>(out, f.TypeMask);
  PutText(out, f.Source, kFilterSourceWidth);
  PutText(out, f.Category, 50);
  PutText(out, f.User, 50);
  PutText(out, f.Computer, 30);
  PutValue<std::int32_t>(out, f.EventID);
  return out;
}

SuppressionFilter DecodeFilterRecord(std::span<const std::uint8_t> b) {
  SuppressionFilter f;
  f.FilterName = GetText(b, 0, 50);
  f.FilterByDate = GetValue<std::int16_t>(b, 50);
  f.BeginDate = GetValue<double>(b, 52);
  f.EndDate = GetValue<double>(b, 60);
  f.TypeMask = GetValue<std::int32_t>(b, 68);
  f.Source = GetText(b, 72, kFilterSourceWidth);
  f.Category = GetText(b, 102, 50);
  f.User = GetText(b, 152, 50);
  f.Computer = GetText(b, 202, 30);
  f.EventID = GetValue<std::int32_t>(b, 232);
  return f;
}

// Empty texts encode as all blanks, so the name strips to nothing and both LoadSuppressionFilters
// and IsMessageSuppressed pass the slot over. EventID 0 replaces the default -1.
SuppressionFilter FreeSlotRecord() {
  SuppressionFilter f;
  f.EventID = 0;
  return f;
}

// Removes every NUL, not only trailing ones, before the surrounding blanks are trimmed.
std::string StripNulls(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\0') out.push_back(c);
  return std::string(platform::TrimBlanks(out));
}

bool SuppressionFile::Open(const std::filesystem::path& path) {
  Close();
  // An existing file is opened without truncation, and only when that fails is a new one created.
  file_ = std::fopen(path.c_str(), "r+b");
  if (!file_) file_ = std::fopen(path.c_str(), "w+b");
  return file_ != nullptr;
}

void SuppressionFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

namespace {
// Leaves the file position at the end, so every reader seeks before it reads. Gives 0 when there
// is no file or the seek fails.
long FileSize(std::FILE* file) {
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return 0;
  return std::ftell(file);
}
}  // namespace

std::int32_t SuppressionFile::SlotCount() const {
  const long size = FileSize(file_);
  std::int32_t slots = static_cast<std::int32_t>(size / static_cast<long>(kFilterSlotSize));
  // Example: 684 bytes is one 448-byte slot plus 236 left over, a whole record, so two slots. 548
  // bytes leaves 100, so one slot, and HasDamagedTail is true.
  if (size % static_cast<long>(kFilterSlotSize) >= static_cast<long>(kFilterRecordSize)) ++slots;
  return slots;
}

bool SuppressionFile::HasDamagedTail() const {
  const long rest = FileSize(file_) % static_cast<long>(kFilterSlotSize);
  return rest > 0 && rest < static_cast<long>(kFilterRecordSize);
}

std::optional<SuppressionFilter> SuppressionFile::ReadSlot(std::int32_t slot) const {
  if (!file_ || slot < 1) return std::nullopt;
  std::uint8_t bytes[kFilterRecordSize];
  // Only the record's 236 bytes are read; the rest of the slot is never looked at.
  if (std::fseek(file_, static_cast<long>(slot - 1) * static_cast<long>(kFilterSlotSize), SEEK_SET) != 0 ||
      std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes)
    return std::nullopt;
  SuppressionFilter f = DecodeFilterRecord(bytes);
  f.Slot = slot;
  return f;
}

bool SuppressionFile::WriteSlot(std::int32_t slot, const SuppressionFilter& filter) {
  if (!file_ || slot < 1) return false;
  std::vector<std::uint8_t> bytes = EncodeFilterRecord(filter);
  // The zero tail makes every write a whole slot, so a slot written past the end leaves the file a
  // whole number of slots long. The flush puts the bytes in the file before the next SlotCount
  // measures its size.
  bytes.resize(kFilterSlotSize, 0);
  return std::fseek(file_, static_cast<long>(slot - 1) * static_cast<long>(kFilterSlotSize), SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
}

std::vector<SuppressionFilter> SuppressionFile::LoadSuppressionFilters() const {
  std::vector<SuppressionFilter> filters;
  const std::int32_t slots = SlotCount();
  for (std::int32_t k = 1; k <= slots; ++k) {
    auto f = ReadSlot(k);
    // Slots whose name strips to nothing are deleted ones and are left out; Slot records where
    // each kept filter came from.
    if (f && !StripNulls(f->FilterName).empty()) filters.push_back(std::move(*f));
  }
  return filters;
}

bool IsMessageSuppressed(const std::vector<SuppressionFilter>& filters, const CurrentMessage& m) {
  const double logged = ToSerialDate(m.DateLogged);
  for (const SuppressionFilter& f : filters) {
    // A filter suppresses only if at least one criterion set in it matched and no set criterion
    // ruled it out, so a filter with nothing set never suppresses.
    if (StripNulls(f.FilterName).empty()) continue;
    bool matched = false;
    if (f.FilterByDate != 0) {
      // The range includes both its ends; a message outside it skips this filter.
      if (logged < f.BeginDate || logged > f.EndDate) continue;
      matched = true;
    }
    const std::pair<const std::string*, const std::string*> texts[] = {
        {&f.Computer, &m.Computer}, {&f.User, &m.Account}, {&f.Category, &m.Category}, {&f.Source, &m.Source}};
    bool differs = false;
    for (const auto& [criterion, field] : texts) {
      const std::string wanted = StripNulls(*criterion);
      if (wanted.empty()) continue;
      // Whole texts are compared without case: "srv1" matches SRV1, but "Dis" does not match DISK.
      if (ToUpperText(wanted) != ToUpperText(*field)) {
        differs = true;
        break;
      }
      matched = true;
    }
    if (differs) continue;
    // -1 means any event ID.
    if (f.EventID != -1) {
      if (f.EventID != m.EventID) continue;
      matched = true;
    }
    if (f.TypeMask != 0) {
      const std::string type = ToUpperText(RemoveBlanks(m.TypeOfEvent));
      const std::pair<const char*, std::int32_t> types[] = {{"INFORMATION", kTypeInformation},
                                                            {"WARNING", kTypeWarning},
                                                            {"ERROR", kTypeError},
                                                            {"FAILUREAUDIT", kTypeFailureAudit},
                                                            {"SUCCESSAUDIT", kTypeSuccessAudit}};
      // A type outside the five names leaves matched as the other criteria set it. A known type
      // overrides matched with its mask bit, so a computer match under an Error mask still fails
      // for a warning.
      for (const auto& [name, bit] : types)
        if (type == name) matched = (f.TypeMask & bit) != 0;
    }
    if (matched) return true;
  }
  return false;
}

}  // namespace vardel
