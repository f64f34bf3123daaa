// The alarm matcher's criteria, the QueueMessage text and the event time conversion.
#include "scanner/AlarmMatching.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

// The base record every case edits: its source has blanks on both sides, its account carries a
// domain, and its type "Error" is the one the "type bit set" case finds under mask bit 4.
EventRecord Record() {
  EventRecord r;
  r.DateTime = "Wed Jan  2 02:03:55 1980";
  r.Source = " Disk Manager ";
  r.TypeOfEvent = "Error";
  r.Category = "None";
  r.EventID = 7;
  r.AccountInfo = "CORP\\jsmith";
  r.Computer = "SRV1";
  r.Description = "The disk FULL error";
  return r;
}

// An alarm that asks nothing: with EventID -1 and TypeMask 0 it matches the base record's ID 7 in
// the first case, unlike an EventID of -5, so each case sets only the criterion it tests.
CachedAlarm AnyAlarm() {
  CachedAlarm a;
  a.AlarmID = 5;
  a.EventID = -1;
  a.TypeMask = 0;
  return a;
}

// A case edits the alarm and the record through plain function pointers, so the table is filled
// with lambdas that capture nothing; matches is the answer the matcher must give.
struct MatchCase {
  const char* name;
  void (*alarm)(CachedAlarm&);
  void (*record)(EventRecord&);
  bool matches;
};

// Text criteria are found as substrings with case folded and the criterion trimmed, but a
// description criterion keeps its blanks unless the whole description must match, and a type text
// with no bit passes any mask.
const MatchCase kCases[] = {
    {"empty criteria match everything", [](CachedAlarm&) {}, [](EventRecord&) {}, true},
    {"null id and mask match everything", [](CachedAlarm& a) { a.EventID.reset(); a.TypeMask.reset(); },
     [](EventRecord&) {}, true},
    {"event id equal", [](CachedAlarm& a) { a.EventID = 7; }, [](EventRecord&) {}, true},
    {"event id differs", [](CachedAlarm& a) { a.EventID = 8; }, [](EventRecord&) {}, false},
    {"negative event id", [](CachedAlarm& a) { a.EventID = -5; }, [](EventRecord& r) { r.EventID = -5; }, true},
    {"negative event id differs", [](CachedAlarm& a) { a.EventID = -5; }, [](EventRecord&) {}, false},
    {"type bit set", [](CachedAlarm& a) { a.TypeMask = 4; }, [](EventRecord&) {}, true},
    {"type bit missing", [](CachedAlarm& a) { a.TypeMask = 1 | 2 | 8 | 16; }, [](EventRecord&) {}, false},
    {"type text trimmed and folded", [](CachedAlarm& a) { a.TypeMask = 16; },
     [](EventRecord& r) { r.TypeOfEvent = "  success audit "; }, true},
    {"failure audit bit", [](CachedAlarm& a) { a.TypeMask = 8; },
     [](EventRecord& r) { r.TypeOfEvent = "Failure Audit"; }, true},
    {"unknown type passes any mask", [](CachedAlarm& a) { a.TypeMask = 1; },
     [](EventRecord& r) { r.TypeOfEvent = "Critical"; }, true},
    {"source substring without case", [](CachedAlarm& a) { a.Source = "disk"; }, [](EventRecord&) {}, true},
    {"source trimmed on both sides", [](CachedAlarm& a) { a.Source = "  MANAGER  "; }, [](EventRecord&) {}, true},
    {"source missing", [](CachedAlarm& a) { a.Source = "Tape"; }, [](EventRecord&) {}, false},
    {"blank criterion matches", [](CachedAlarm& a) { a.Source = "   "; }, [](EventRecord&) {}, true},
    {"category", [](CachedAlarm& a) { a.Category = "non"; }, [](EventRecord&) {}, true},
    {"category missing", [](CachedAlarm& a) { a.Category = "Logon"; }, [](EventRecord&) {}, false},
    {"user against account", [](CachedAlarm& a) { a.User = "JSMITH"; }, [](EventRecord&) {}, true},
    {"user missing", [](CachedAlarm& a) { a.User = "admin"; }, [](EventRecord&) {}, false},
    {"computer", [](CachedAlarm& a) { a.Computer = "srv"; }, [](EventRecord&) {}, true},
    {"computer missing", [](CachedAlarm& a) { a.Computer = "SRV2"; }, [](EventRecord&) {}, false},
    {"description substring", [](CachedAlarm& a) { a.Description = "Disk full"; }, [](EventRecord&) {}, true},
    {"description substring is untrimmed",
     [](CachedAlarm& a) { a.Description = " Disk full"; },
     [](EventRecord& r) { r.Description = "Disk full"; }, false},
    {"whole description trimmed and folded",
     [](CachedAlarm& a) { a.Description = "Disk full"; a.MatchEntireDescription = true; },
     [](EventRecord& r) { r.Description = "  DISK FULL "; }, true},
    {"whole description refuses a longer text",
     [](CachedAlarm& a) { a.Description = "Disk full"; a.MatchEntireDescription = true; },
     [](EventRecord& r) { r.Description = "Disk full on C:"; }, false},
    {"tokens become line breaks and tabs",
     [](CachedAlarm& a) { a.Description = ExpandDescriptionTokens("Line one<CRLF>Line<TAB>two"); },
     [](EventRecord& r) { r.Description = "Start\r\nLine one\r\nLine\ttwo\r\n"; }, true},
    {"small-letter tokens stay text",
     [](CachedAlarm& a) { a.Description = ExpandDescriptionTokens("one<crlf>two"); },
     [](EventRecord& r) { r.Description = "one\r\ntwo"; }, false},
    {"whole description with tokens",
     [](CachedAlarm& a) {
       // Tokens are expanded before the whole-description comparison, so "a<CRLF>b" equals
       // "A\r\nB" once case is folded.
       a.Description = ExpandDescriptionTokens("a<CRLF>b");
       a.MatchEntireDescription = true;
     },
     [](EventRecord& r) { r.Description = "A\r\nB"; }, true},
};

// Each case starts from fresh copies, so no case's edits carry into the next; the case name tags a
// failure.
TEST(AlarmMatchesEventTest, EachCriterion) {
  for (const MatchCase& c : kCases) {
    CachedAlarm alarm = AnyAlarm();
    c.alarm(alarm);
    EventRecord record = Record();
    c.record(record);
    EXPECT_EQ(AlarmMatchesEvent(record, alarm), c.matches) << c.name;
  }
}

// Alarms that share a source criterion share its answer for a record; the answer of
// each alarm is still its own, whether its criterion was numbered or not (past the
// numbered ones, and alarms with no source).
TEST(AlarmMatchesEventTest, AlarmsSharingASourceAnswerEachAsAlone) {
  std::vector<CachedAlarm> alarms;
  const auto add = [&](std::string source, std::optional<std::int32_t> eventId) {
    CachedAlarm a = AnyAlarm();
    a.Source = std::move(source);
    a.EventID = eventId;
    PrepareAlarm(a);
    alarms.push_back(std::move(a));
  };
  // Three hundred distinct sources take more than the numbered slots: the first gets slot 1 and
  // the last gets slot 0.
  for (int i = 0; i < 300; ++i) add("Source " + std::to_string(i), std::nullopt);
  for (int i = 0; i < 4; ++i) {
    add("disk", i % 2 ? 7 : 8);
    add(" DISK ", std::nullopt);
    add("tape", std::nullopt);
    // An alarm with no source but an event ID, to check alarms without a source criterion.
    add("", 7);
  }
  // A later alarm repeating a criterion that went past the numbered ones.
  add("Source 299", std::nullopt);
  add("manager", std::nullopt);
  NumberSourceCriteria(alarms);
  EXPECT_EQ(alarms[0].Plan.SourceSlot, 1);
  // "disk" and " DISK " are the same criterion once trimmed and folded, so they share a slot.
  EXPECT_EQ(alarms[300].Plan.SourceSlot, alarms[301].Plan.SourceSlot);
  EXPECT_EQ(alarms[299].Plan.SourceSlot, 0);  // past the numbered ones
  // One record matches "disk" and "manager", one the unnumbered source and one "tape"; for every
  // alarm the folded path must give the plain matcher's answer.
  for (const std::string source : {" Disk Manager ", "Source 299", "Tape"}) {
    EventRecord record = Record();
    record.Source = source;
    const FoldedRecord folded(record);
    for (const CachedAlarm& alarm : alarms)
      EXPECT_EQ(AlarmMatchesFolded(folded, alarm), AlarmMatchesEvent(record, alarm))
          << "'" << alarm.Source << "' against '" << source << "'";
  }
}

// The skip-table search finds exactly what a plain substring search finds, wherever the
// criterion lies and whatever bytes it holds.
TEST(TextCriterionTest, FindsWhatASubstringSearchFinds) {
  // A 301-byte criterion: it is found after a leading X but not in 400 A's, which lack its final
  // B.
  const std::string longText = std::string(300, 'A') + "B";
  struct SearchCase {
    std::string criterion;
    std::string value;
  };
  // The cases cover an empty criterion and an empty value, partial matches just before a real one
  // (as with "ABAB" in "ABAABABA"), bytes above 127, line breaks and criteria longer than the
  // value.
  const SearchCase cases[] = {
      {"", ""},
      {"", "ANY"},
      {"X", ""},
      {"X", "ABXC"},
      {"X", "ABC"},
      {"DISK", "DISK"},
      {"DISK", "THE DISK"},
      {"DISK", "DIS"},
      {"DISK", "DISDISK"},
      {"ABAB", "ABAABABA"},
      {"AAB", "AAAAAAAB"},
      {"AAB", "AAAAAAAA"},
      {"NO SUCH TEXT 5000", "NO SUCH TEXT 500; NO SUCH TEXT 5000"},
      {"NO SUCH TEXT 5000", "NO SUCH TEXT 50001"},
      {"NO SUCH TEXT 5000", "NO SUCH TEXT 500"},
      {"\xC3\x89T\xC3\x89", "L'\xC3\x89T\xC3\x89 EST"},
      {"\xFF" "A", "A\xFF\xFF" "A"},
      {"\r\nB", "A\r\nB"},
      {"AB", "BA"},
      {"ABC", "ABXBC"},
      {"TEXT", "TEX EXT"},
      {longText, "X" + longText},
      {longText, std::string(400, 'A')},
      {"B" + std::string(299, 'A'), std::string(100, 'A') + "B" + std::string(299, 'A')},
  };
  for (const SearchCase& c : cases) {
    TextCriterion criterion(c.criterion);
    // The expected answer is std::string::find itself, so an empty criterion must be found in any
    // value, the empty one included.
    const bool expected = c.value.find(c.criterion) != std::string::npos;
    // The search must give the same answer with and without the value's precomputed runs of three
    // bytes.
    const ByteTriples triples(c.value);
    EXPECT_EQ(criterion.FoundIn(c.value), expected)
        << "'" << c.criterion.substr(0, 20) << "' in '" << c.value.substr(0, 40) << "'";
    EXPECT_EQ(criterion.FoundIn(c.value, &triples), expected)
        << "'" << c.criterion.substr(0, 20) << "' in '" << c.value.substr(0, 40) << "' with its runs of three";
  }
}

// A record folds a text only when an alarm asks for it, and the answer is the same as
// folding it up front.
TEST(FoldedRecordTest, FoldsEachTextAsTheMatcherComparesIt) {
  EventRecord record = Record();
  record.Description = "  The disk\tfull  ";
  const FoldedRecord folded(record);
  EXPECT_EQ(folded.Source(), "DISK MANAGER");
  EXPECT_EQ(folded.AccountInfo(), "CORP\\JSMITH");
  // Description() trims and folds but keeps the inner tab; UpperDescription() only folds, keeping
  // the outer blanks for the untrimmed substring search.
  EXPECT_EQ(folded.Description(), "THE DISK\tFULL");
  EXPECT_EQ(folded.UpperDescription(), "  THE DISK\tFULL  ");
  EXPECT_EQ(folded.TypeBit(), 4);
  EXPECT_EQ(folded.EventID(), 7);
}

TEST(AlarmMatchesEventTest, ExpandsTokensTabsFirst) {
  // Only the capital tokens expand; "<crlf>" and "<Tab>" stay text.
  EXPECT_EQ(ExpandDescriptionTokens("a<CRLF>b<CRLF>c<TAB>d"), "a\r\nb\r\nc\td");
  EXPECT_EQ(ExpandDescriptionTokens("a<crlf>b<Tab>c"), "a<crlf>b<Tab>c");
}

// Both the spelled-out form and the underscore form month_day_year_hour_minute_second with
// unpadded numbers are read; a date part that is no number, a short underscore form or empty text
// gives no time.
TEST(RecordTimeTest, BothReaderForms) {
  const struct {
    const char* dateTime;
    std::optional<LocalTime> time;
  } cases[] = {
      {"Wed Jan  2 02:03:55 1980", MakeLocalTime(1980, 1, 2, 2, 3, 55)},
      {"Sun Aug 24 21:05:09 2008", MakeLocalTime(2008, 8, 24, 21, 5, 9)},
      {"8_24_2008_21_5_9", MakeLocalTime(2008, 8, 24, 21, 5, 9)},
      // An unknown month name counts as month 0: December of the year before.
      {"Wed Xyz  2 02:03:55 1980", MakeLocalTime(1979, 12, 2, 2, 3, 55)},
      {"yesterday", std::nullopt},
      {"Wed Jan ab 02:03:55 1980", std::nullopt},
      {"8_24_2008", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordTime(c.dateTime), c.time) << c.dateTime;
}

TEST(QueueMessageTest, FieldsInOrder) {
  QueueMessageHead head{"SRV11", "CORP", 2, 5, 0, "Pager", MakeLocalTime(2008, 8, 24, 21, 5, 9)};
  EventRecord record = Record();
  record.Description = "a|b\r\n\tc";
  record.EventID = -3;
  auto text = [&] { return BuildQueueMessage(QueueMessageOf(head, record)); };
  // Both times are written zero-padded, the record's 1980 time as 01_02_1980_02_03_55; the
  // description's bars and line breaks go in as they are, as the last field.
  EXPECT_EQ(text(),
            "R_SRV11|CORP|2|5|Pager|08_24_2008_21_05_09|01_02_1980_02_03_55| Disk Manager |Error|None|-3|"
            "CORP\\jsmith|SRV1|a|b\r\n\tc");
  // The prefix is "T_" once ThresholdCount is 3, and "R_" again after it is reset.
  head.ThresholdCount = 3;
  EXPECT_EQ(text().substr(0, 2), "T_");
  head.ThresholdCount.reset();
  EXPECT_EQ(text().substr(0, 2), "R_");
  // A record time that cannot be read leaves its field empty between two bars rather than failing
  // the message.
  record.DateTime = "garbage";
  EXPECT_NE(text().find("|08_24_2008_21_05_09|| Disk"), std::string::npos);
}

}  // namespace
}  // namespace vardel
