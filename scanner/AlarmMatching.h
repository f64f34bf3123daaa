// Holding a record against an alarm, and the QueueMessage that a raised alarm sends to
// the notification engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"
#include "scanner/EventRecord.h"

namespace vardel {

/// Which runs of three bytes a text holds, hashed into 8192 bits: a criterion that holds
/// a run the text lacks cannot occur in it, which turns most alarms down without a
/// search. Runs of three tell texts apart where pairs do not: in a long record whose hex
/// and prose hold nearly every common pair, " 5" and "T " are both there and "T 5" is
/// not.
class ByteTriples {
 public:
  explicit ByteTriples(std::string_view text);
  /// The bit of the bytes first, second, third.
  static std::uint16_t Of(char first, char second, char third) {
    const std::uint32_t run = static_cast<unsigned char>(first) << 16 | static_cast<unsigned char>(second) << 8 |
                              static_cast<unsigned char>(third);
    return static_cast<std::uint16_t>((run * 0x9E3779B1u) >> 19);
  }
  bool Has(std::uint16_t triple) const { return (bits_[triple >> 6] >> (triple & 63) & 1) != 0; }

 private:
  std::array<std::uint64_t, 128> bits_{};
};

/// A text criterion in the form the matcher searches for it: folded once, with a skip
/// table so that a search over many records and alarms does not test every position.
class TextCriterion {
 public:
  TextCriterion() = default;
  /// text as the matcher compares it (already trimmed and upper-cased where it must be).
  explicit TextCriterion(std::string text);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  /// True when the criterion occurs somewhere in value; an empty criterion occurs in
  /// every value. triples, when given, are those of value.
  bool FoundIn(std::string_view value, const ByteTriples* triples = nullptr) const;

 private:
  std::string text_;
  std::vector<std::uint16_t> triples_;  // each run of three of the criterion once
  // How far the search may move on when the last position of the window holds a byte;
  // kept below 256, which only ever shortens a safe move.
  std::vector<std::uint8_t> skip_;
};

/// One alarm as the engine keeps it: the columns of Alarms it reads, with the
/// description criterion (its "<TAB>" and "<CRLF>" tokens already turned into a tab and
/// a line break) beside them. Null numbers stay unset.
struct CachedAlarm {
  /// What the matcher tests first, made by PrepareAlarm and kept in one place so that a
  /// pass over many alarms touches little of each.
  struct MatchPlan {
    std::int32_t EventID = -1;  ///< -1: any
    std::int32_t TypeMask = 0;  ///< 0: any
    std::uint8_t Texts = 0;     ///< kSourceText and the others: the text criteria that are set
    /// The number NumberSourceCriteria gave the source criterion, shared by every alarm
    /// of the list with the same one; 0: none.
    std::uint8_t SourceSlot = 0;
  };
  /// How many source criteria of one list are numbered (slot 0 means none).
  static constexpr std::size_t kSourceSlots = 256;
  static constexpr std::uint8_t kSourceText = 1, kCategoryText = 2, kUserText = 4, kComputerText = 8,
                                kDescriptionText = 16;
  MatchPlan Plan;

  std::int32_t AlarmID = 0;
  std::optional<std::int32_t> TypeMask;
  std::string Source;
  std::string Category;
  std::string User;
  std::string Computer;
  std::optional<std::int32_t> EventID;
  bool MatchEntireDescription = false;
  std::optional<std::int32_t> ThresholdCount;
  std::string NotificationName;
  std::string Description;

  // The criteria as the matcher compares them (trimmed of blanks and in upper case; the
  // description also untrimmed), made once by PrepareAlarm.
  TextCriterion FoldedSource;
  TextCriterion FoldedCategory;
  TextCriterion FoldedUser;
  TextCriterion FoldedComputer;
  std::string FoldedDescription;
  TextCriterion UpperDescription;
};

/// Fills the folded criteria of alarm from its texts.
void PrepareAlarm(CachedAlarm& alarm);

/// Numbers the distinct source criteria of prepared alarms (the first
/// CachedAlarm::kSourceSlots - 1 of them), so that a record tested against many alarms
/// that name the same source searches its source once.
void NumberSourceCriteria(std::vector<CachedAlarm>& alarms);

/// A record's texts as the matcher compares them. Each is folded the first time an
/// alarm asks for it, so that a record whose alarms are all turned down by number, type
/// or source never folds its description; the record must outlive this view.
class FoldedRecord {
 public:
  explicit FoldedRecord(const EventRecord& record) : record_(record) {}

  std::int32_t EventID() const { return record_.EventID; }
  std::int32_t TypeBit() const;
  const std::string& Source() const { return Folded(source_, record_.Source); }
  /// Whether alarm's source criterion occurs in Source, found once for all the alarms
  /// that share its number.
  bool SourceHolds(const CachedAlarm& alarm) const;
  const std::string& Category() const { return Folded(category_, record_.Category); }
  const std::string& AccountInfo() const { return Folded(accountInfo_, record_.AccountInfo); }
  const std::string& Computer() const { return Folded(computer_, record_.Computer); }
  /// The description trimmed and upper-cased.
  const std::string& Description() const { return Folded(description_, record_.Description); }
  /// The description upper-cased only.
  const std::string& UpperDescription() const;
  /// The runs of three bytes of UpperDescription.
  const ByteTriples& UpperDescriptionTriples() const;

 private:
  static const std::string& Folded(std::optional<std::string>& slot, std::string_view text);

  const EventRecord& record_;
  mutable std::optional<std::int32_t> typeBit_;
  // By source slot: 0 not searched yet, 1 found, 2 not found.
  mutable std::array<std::uint8_t, CachedAlarm::kSourceSlots> sourceAnswers_{};
  mutable std::optional<std::string> source_, category_, accountInfo_, computer_, description_, upperDescription_;
  mutable std::optional<ByteTriples> upperDescriptionTriples_;
};

/// AlarmMatchesEvent over a folded record and a prepared alarm.
bool AlarmMatchesFolded(const FoldedRecord& record, const CachedAlarm& alarm);

/// EventTypeMask bit of a type text ("INFORMATION" 1, "WARNING" 2, "ERROR" 4,
/// "FAILURE AUDIT" 8, "SUCCESS AUDIT" 16), compared trimmed of blanks and in upper case;
/// 0 for any other text.
std::int32_t EventTypeBit(std::string_view typeOfEvent);

/// True when every criterion of alarm that is set passes for record: event ID, type
/// (only the five classic type texts are tested), source, category, user and computer
/// as substrings trimmed and without regard to case, then the description (whole, or
/// as a substring).
bool AlarmMatchesEvent(const EventRecord& record, const CachedAlarm& alarm);

/// An alarm description as stored, with "<TAB>" made a tab and then "<CRLF>" a carriage
/// return and line feed (exact, case-sensitive tokens).
std::string ExpandDescriptionTokens(std::string_view stored);

/// A record's DateTime as a time: the Vista reader's month_day_year_hour_minute_second,
/// or the classic reader's C library time text ("Wed Jan  2 02:03:55 1980"); nullopt when
/// it cannot be read.
std::optional<LocalTime> RecordTime(std::string_view dateTime);

/// What a QueueMessage carries beyond the record.
struct QueueMessageHead {
  std::string IDName;
  std::string Domain;
  std::int32_t LogType = 0;
  std::int32_t AlarmID = 0;
  std::optional<std::int32_t> ThresholdCount;
  std::string NotificationName;
  LocalTime QueueTime{};  ///< the moment the message is built
};

/// The queue text of an alarm raised by record: a threshold text when the alarm's
/// threshold is above 0, the record's time when it can be read.
QueueMessage QueueMessageOf(const QueueMessageHead& head, const EventRecord& record);

}  // namespace vardel
