// The suppression filter editor's rules: the filter proposed for a message and the
// refusals of what was typed.
#include <gtest/gtest.h>

#include "console/core/FilterEditor.h"

namespace vardel {
namespace {

// Each case is traced through QuickAddFilter: the name is the source cut to its first 22
// characters, then "_", then the event ID, so a 23- or 30-character source gives the same
// 22-character stem. The type text selects one mask bit regardless of letter case, and may carry
// trailing words ("Warning event"). A fragment ("Er") or empty text gives a mask of 0.
TEST(FilterEditorTest, TheFilterProposedForAMessage) {
  struct Case {
    std::string source, typeOfEvent;
    std::int32_t eventId;
    std::string name;
    std::int32_t mask;
  };
  // Thirty characters is the widest source a record holds. The expected name keeps characters 0 to
  // 21 and appends "_1".
  const std::string longSource = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // the record's full 30
  const Case cases[] = {
      {"Disk", "Error", 7, "Disk_7", kTypeError},
      {"Srv", "information", 2019, "Srv_2019", kTypeInformation},
      {"Srv", "Warning event", -3, "Srv_-3", kTypeWarning},
      {"Security", "Failure Audit", 529, "Security_529", kTypeFailureAudit},
      {"Security", "SUCCESS AUDIT", 528, "Security_528", kTypeSuccessAudit},
      {"Srv", "Er", 1, "Srv_1", 0},
      {"Srv", "", 1, "Srv_1", 0},
      {std::string(22, 'a'), "Error", 1, std::string(22, 'a') + "_1", kTypeError},
      {std::string(23, 'a'), "Error", 1, std::string(22, 'a') + "_1", kTypeError},
      {longSource, "Error", 1, longSource.substr(0, 22) + "_1", kTypeError},
      // Characters, not bytes, are counted.
      {"\xC3\xA9" + std::string(22, 'b'), "Error", 1, "\xC3\xA9" + std::string(21, 'b') + "_1", kTypeError},
  };
  for (const Case& c : cases) {
    CurrentMessage message;
    message.Source = c.source;
    message.TypeOfEvent = c.typeOfEvent;
    message.EventID = c.eventId;
    // Only Source, TypeOfEvent and EventID are set on the message; every expectation below rests
    // on those three.
    const SuppressionFilter filter = QuickAddFilter(message);
    EXPECT_EQ(filter.FilterName, c.name) << c.source;
    // The source is kept whole even where the name had to cut it, so the filter can still match a
    // 30-character source.
    EXPECT_EQ(filter.Source, c.source);
    EXPECT_EQ(filter.EventID, c.eventId);
    EXPECT_EQ(filter.TypeMask, c.mask) << c.typeOfEvent;
  }
}

// The cases fix the order of the checks. A name already in use is refused before one that is too
// long (31 'x' against 31 'X', compared regardless of case). Length is checked before blankness,
// so 31 blanks count as too long. A missing or blank name focuses the name field, a bad event ID
// focuses the event ID field, and a name that is too long moves focus nowhere.
TEST(FilterEditorTest, TheRefusalsOfWhatWasTyped) {
  const std::string missing = "You must enter a name for this suppression filter before you can save it.";
  const std::string tooLong = "A filter name must be 30 characters or less!";
  const std::string notANumber = "The Event ID must be a whole number, or left empty for any event ID.";
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> others;
    std::string eventId;
    std::optional<FilterEntryRefusal> refusal;
  };
  const Case cases[] = {
      {"passes", "Disk", {"Other"}, "7", std::nullopt},
      {"passes with any event ID", "Disk", {}, "", std::nullopt},
      {"passes with a blank-padded ID", "Disk", {}, " -12 ", std::nullopt},
      {"no name", "", {}, "", FilterEntryRefusal{missing, FilterEntryFocus::Name}},
      {"a name in use", "disk", {"Other", "DISK"}, "", FilterEntryRefusal{"The filter name you have chosen (disk) is already in use.  Please enter a different filter name and try again.", FilterEntryFocus::Name}},
      {"a name in use before too long", std::string(31, 'x'), {std::string(31, 'X')}, "",
       FilterEntryRefusal{"The filter name you have chosen (" + std::string(31, 'x') +
                              ") is already in use.  Please enter a different filter name and try again.",
                          FilterEntryFocus::Name}},
      {"30 characters", std::string(30, 'x'), {}, "", std::nullopt},
      {"31 characters", std::string(31, 'x'), {}, "", FilterEntryRefusal{tooLong, FilterEntryFocus::None}},
      {"30 characters of two bytes", std::string("\xC3\xA9") + std::string(29, 'x'), {}, "", std::nullopt},
      {"only blanks", "   ", {}, "", FilterEntryRefusal{missing, FilterEntryFocus::Name}},
      {"too long before blank", std::string(31, ' '), {}, "", FilterEntryRefusal{tooLong, FilterEntryFocus::None}},
      {"a word as event ID", "Disk", {}, "seven", FilterEntryRefusal{notANumber, FilterEntryFocus::EventID}},
      {"a fraction as event ID", "Disk", {}, "7.5", FilterEntryRefusal{notANumber, FilterEntryFocus::EventID}},
      {"beyond 32 bits", "Disk", {}, "2147483648", FilterEntryRefusal{notANumber, FilterEntryFocus::EventID}},
  };
  // A case passes only when both the message and the focus match, or when both sides are empty.
  for (const Case& c : cases) EXPECT_EQ(CheckFilterEntry(c.name, c.others, c.eventId), c.refusal) << c.what;
}

// Blank text saves -1, meaning any event ID. Surrounding blanks and a leading '+' are accepted,
// and the whole 32-bit signed range is taken. A blank inside the digits or a hexadecimal prefix
// gives no value.
TEST(FilterEditorTest, TheEventIdSaved) {
  struct Case {
    std::string typed;
    std::optional<std::int32_t> id;
  };
  // "-2147483648" and "2147483647" are the two ends of the range. One step past either end is
  // refused in the refusal test above.
  const Case cases[] = {{"", -1},          {"   ", -1},         {"0", 0},     {"+42", 42},          {" 42 ", 42},
                        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"4 2", std::nullopt}, {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(FilterEventIdOf(c.typed), c.id) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace vardel
