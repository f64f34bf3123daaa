// The alarm matcher and the QueueMessage an alarm raises.
#include "scanner/AlarmMatching.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/core/Text.h"

namespace vardel {

namespace {

// Criteria are trimmed of blanks only; tabs and line breaks are part of the text.
std::string FoldText(std::string_view text) { return platform::ToUpperAscii(platform::TrimBlanks(text)); }

// Moving past the inserted text keeps a replacement that contains from from being replaced again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// A positional part of the classic time text: digits with blanks around them allowed.
std::optional<int> Number(std::string_view text) {
  // from_chars must consume the whole trimmed field, so a field with any non-digit, such as "1a",
  // gives nullopt.
  std::string_view trimmed = platform::TrimBlanks(text);
  if (trimmed.empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteTriples::ByteTriples(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const std::uint16_t triple = Of(text[i], text[i + 1], text[i + 2]);
    // Sets one bit per triple value, 64 values to each word, which gives a set that answers
    // membership in constant time.
    bits_[triple >> 6] |= std::uint64_t{1} << (triple & 63);
  }
}

TextCriterion::TextCriterion(std::string text) : text_(std::move(text)) {
  const std::size_t n = text_.size();
  if (n < 2) return;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const std::uint16_t triple = ByteTriples::Of(text_[i], text_[i + 1], text_[i + 2]);
    // Each distinct triple is kept once, so the filter in FoundIn tests each triple only once.
    if (std::find(triples_.begin(), triples_.end(), triple) == triples_.end()) triples_.push_back(triple);
  }
  // Horspool shifts: a byte absent from the text moves the window by its length, and a byte at
  // position i (the last byte excluded) moves it by n-1-i. For "ABCA", A gets 3, B gets 2, C gets
  // 1 and others get 4. Capping at 255 only shortens shifts, at the cost of extra comparisons.
  skip_.assign(256, static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)));
  for (std::size_t i = 0; i + 1 < n; ++i)
    skip_[static_cast<unsigned char>(text_[i])] = static_cast<std::uint8_t>(std::min<std::size_t>(n - 1 - i, 255));
}

bool TextCriterion::FoundIn(std::string_view value, const ByteTriples* triples) const {
  const std::size_t n = text_.size();
  if (n == 0) return true;
  if (value.size() < n) return false;
  // Texts of length 0 and 1 are handled here because the constructor builds no skip table for
  // them.
  if (n == 1) return std::memchr(value.data(), text_[0], value.size()) != nullptr;
  // If any triple of the text is missing from the value, the text cannot occur in it, so the scan
  // is skipped.
  if (triples) {
    for (std::uint16_t triple : triples_)
      if (!triples->Has(triple)) return false;
  }
  // Horspool: the byte under the window's last position decides how far it moves.
  const char* at = value.data();
  const char* const lastStart = value.data() + (value.size() - n);
  const char* const needle = text_.data();
  const char last = needle[n - 1];
  while (at <= lastStart) {
    const char tail = at[n - 1];
    // Once the last byte agrees, only the first n-1 bytes remain to compare.
    if (tail == last && std::memcmp(at, needle, n - 1) == 0) return true;
    at += skip_[static_cast<unsigned char>(tail)];
  }
  return false;
}

// Each known type gets its own bit so that an alarm's TypeMask can accept several types; an
// unknown type gives 0.
std::int32_t EventTypeBit(std::string_view typeOfEvent) {
  std::string_view type = platform::TrimBlanks(typeOfEvent);
  if (platform::EqualsNoCase(type, "INFORMATION")) return 1;
  if (platform::EqualsNoCase(type, "WARNING")) return 2;
  if (platform::EqualsNoCase(type, "ERROR")) return 4;
  if (platform::EqualsNoCase(type, "FAILURE AUDIT")) return 8;
  if (platform::EqualsNoCase(type, "SUCCESS AUDIT")) return 16;
  return 0;
}

void PrepareAlarm(CachedAlarm& alarm) {
  alarm.FoldedSource = TextCriterion(FoldText(alarm.Source));
  alarm.FoldedCategory = TextCriterion(FoldText(alarm.Category));
  alarm.FoldedUser = TextCriterion(FoldText(alarm.User));
  alarm.FoldedComputer = TextCriterion(FoldText(alarm.Computer));
  alarm.FoldedDescription = FoldText(alarm.Description);
  alarm.UpperDescription = TextCriterion(platform::ToUpperAscii(alarm.Description));
  CachedAlarm::MatchPlan& plan = alarm.Plan;
  // -1 stands for any event ID and a mask of 0 for any type, which AlarmMatchesFolded tests first.
  plan.EventID = alarm.EventID.value_or(-1);
  plan.TypeMask = alarm.TypeMask.value_or(0);
  // A criterion that is empty, or blanks only, matches every record.
  plan.Texts = static_cast<std::uint8_t>((alarm.FoldedSource.Empty() ? 0 : CachedAlarm::kSourceText) |
                                         (alarm.FoldedCategory.Empty() ? 0 : CachedAlarm::kCategoryText) |
                                         (alarm.FoldedUser.Empty() ? 0 : CachedAlarm::kUserText) |
                                         (alarm.FoldedComputer.Empty() ? 0 : CachedAlarm::kComputerText) |
                                         (alarm.Description.empty() ? 0 : CachedAlarm::kDescriptionText));
}

// Alarms whose folded source texts are equal share one slot, so a record searches that text once
// for all of them. Slot k names numbered[k-1], and 0 means not cached.
void NumberSourceCriteria(std::vector<CachedAlarm>& alarms) {
  std::vector<const std::string*> numbered;  // by slot less one
  for (CachedAlarm& alarm : alarms) {
    alarm.Plan.SourceSlot = 0;
    if (alarm.FoldedSource.Empty()) continue;
    const std::string& text = alarm.FoldedSource.Text();
    auto it = std::find_if(numbered.begin(), numbered.end(), [&](const std::string* t) { return *t == text; });
    if (it == numbered.end()) {
      // When the slots run out, new texts keep slot 0 and are searched on every call; the highest
      // slot used is kSourceSlots - 1.
      if (numbered.size() + 1 >= CachedAlarm::kSourceSlots) continue;
      it = numbered.insert(numbered.end(), &text);
    }
    alarm.Plan.SourceSlot = static_cast<std::uint8_t>(it - numbered.begin() + 1);
  }
}

bool FoldedRecord::SourceHolds(const CachedAlarm& alarm) const {
  const std::uint8_t slot = alarm.Plan.SourceSlot;
  if (slot == 0) return alarm.FoldedSource.FoundIn(Source());
  // Cached per record: 0 not yet searched, 1 found, 2 not found.
  if (sourceAnswers_[slot] == 0) sourceAnswers_[slot] = alarm.FoldedSource.FoundIn(Source()) ? 1 : 2;
  return sourceAnswers_[slot] == 1;
}

// The record's type, description and its triples are computed on first use and then kept, so
// alarms that never test them cost nothing.
std::int32_t FoldedRecord::TypeBit() const {
  if (!typeBit_) typeBit_ = EventTypeBit(record_.TypeOfEvent);
  return *typeBit_;
}

const std::string& FoldedRecord::UpperDescription() const {
  if (!upperDescription_) upperDescription_ = platform::ToUpperAscii(record_.Description);
  return *upperDescription_;
}

const ByteTriples& FoldedRecord::UpperDescriptionTriples() const {
  if (!upperDescriptionTriples_) upperDescriptionTriples_.emplace(UpperDescription());
  return *upperDescriptionTriples_;
}

// Fills the given cache slot with the trimmed upper-case text the first time, and returns the
// cached copy after that.
const std::string& FoldedRecord::Folded(std::optional<std::string>& slot, std::string_view text) {
  if (!slot) slot = FoldText(text);
  return *slot;
}

bool AlarmMatchesFolded(const FoldedRecord& record, const CachedAlarm& alarm) {
  const CachedAlarm::MatchPlan& plan = alarm.Plan;
  if (plan.EventID != -1 && plan.EventID != record.EventID()) return false;
  // A record whose type is unknown (bit 0) is not rejected by the type mask.
  if (plan.TypeMask != 0 && record.TypeBit() != 0 && (plan.TypeMask & record.TypeBit()) == 0) return false;
  if (plan.Texts == 0) return true;
  // Text checks run after the cheap ID and type checks, and the description, the most costly, runs
  // last.
  if ((plan.Texts & CachedAlarm::kSourceText) && !record.SourceHolds(alarm)) return false;
  if ((plan.Texts & CachedAlarm::kCategoryText) && !alarm.FoldedCategory.FoundIn(record.Category())) return false;
  if ((plan.Texts & CachedAlarm::kUserText) && !alarm.FoldedUser.FoundIn(record.AccountInfo())) return false;
  if ((plan.Texts & CachedAlarm::kComputerText) && !alarm.FoldedComputer.FoundIn(record.Computer())) return false;
  if (plan.Texts & CachedAlarm::kDescriptionText) {
    // A whole-description criterion needs equality with the trimmed upper-case text; otherwise the
    // text is searched as a substring of the upper-cased description, with the triple filter.
    if (alarm.MatchEntireDescription) return record.Description() == alarm.FoldedDescription;
    return alarm.UpperDescription.FoundIn(record.UpperDescription(), &record.UpperDescriptionTriples());
  }
  return true;
}

// Prepares a copy on every call, so the alarm passed in is left unchanged.
bool AlarmMatchesEvent(const EventRecord& record, const CachedAlarm& alarm) {
  CachedAlarm prepared = alarm;
  PrepareAlarm(prepared);
  return AlarmMatchesFolded(FoldedRecord(record), prepared);
}

std::string ExpandDescriptionTokens(std::string_view stored) {
  std::string text(stored);
  // <TAB> is expanded before <CRLF>; the two tokens cannot overlap.
  ReplaceAll(text, "<TAB>", "\t");
  ReplaceAll(text, "<CRLF>", "\r\n");
  return text;
}

std::optional<LocalTime> RecordTime(std::string_view dateTime) {
  // A text with an underscore is a stamp and goes to ParseStamp; other texts are read by position.
  if (dateTime.find('_') != std::string_view::npos) return ParseStamp(dateTime);
  // "Www Mmm dd hh:mm:ss yyyy", read by position.
  if (dateTime.size() < 24) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // Month name at offsets 4-6, day 8-9, hour 11-12, minute 14-15, second 17-18 and year 20-23;
  // Number allows blanks, so a day of " 7" is read as 7.
  std::string monthName = platform::ToUpperAscii(dateTime.substr(4, 3));
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == monthName) month = static_cast<int>(i) + 1;
  }
  auto day = Number(dateTime.substr(8, 2));
  auto hour = Number(dateTime.substr(11, 2));
  auto minute = Number(dateTime.substr(14, 2));
  auto second = Number(dateTime.substr(17, 2));
  auto year = Number(dateTime.substr(20, 4));
  if (!day || !hour || !minute || !second || !year) return std::nullopt;
  return MakeLocalTime(*year, month, *day, *hour, *minute, *second);
}

QueueMessage QueueMessageOf(const QueueMessageHead& head, const EventRecord& record) {
  QueueMessage m;
  // Threshold is set only when a threshold count is present and above zero.
  m.Threshold = head.ThresholdCount && *head.ThresholdCount > 0;
  m.IDName = head.IDName;
  m.Domain = head.Domain;
  m.LogType = head.LogType;
  m.AlarmID = head.AlarmID;
  m.NotificationName = head.NotificationName;
  m.QueueTime = head.QueueTime;
  // EventTime is empty when the record's time text cannot be read.
  m.EventTime = RecordTime(record.DateTime);
  m.Source = record.Source;
  m.TypeOfEvent = record.TypeOfEvent;
  m.Category = record.Category;
  m.EventID = record.EventID;
  m.User = record.AccountInfo;
  m.Computer = record.Computer;
  m.Description = record.Description;
  return m;
}

}  // namespace vardel
