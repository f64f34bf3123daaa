#include "readers/msgtext/MessageFileText.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using vardel::FinalMessageText;
using vardel::FindParameterMarkers;
using vardel::FormatDescription;
using vardel::kMaxParameterMarkers;
using vardel::kMessageTextMax;
using vardel::LacksInsertionString;
using vardel::ParameterMarker;
using vardel::ReplaceParameterMarkers;

namespace vardel {

void PrintTo(const ParameterMarker& m, std::ostream* out) {
  *out << "%%" << m.number << " at " << m.at << " (" << m.length << " characters)";
}

}  // namespace vardel

namespace {

// The insertion strings "a", "b", "c", ... of a record that carries count of them.
std::vector<std::string> Strings(std::size_t count) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < count; ++i) strings.emplace_back(1, static_cast<char>('a' + i));
  return strings;
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

// A record lacks an insertion string exactly when formatting its template would use one
// it does not carry: the description is then no text, and otherwise it is the template
// formatted.
TEST(MessageFileTextTest, ATemplateLacksOnlyTheInsertsFormattingWouldUse) {
  struct Case {
    const char* templ;
    std::size_t count;
    bool lacks;
    const char* description;  // when it does not lack
  } cases[] = {
      {"Object %1 was accessed for %2.", 2, false, "Object a was accessed for b."},
      {"Object %1 was accessed for %2.", 1, true, nullptr},
      {"No inserts at all", 0, false, "No inserts at all"},
      {"%1", 0, true, nullptr},
      // An escaped percent sign before the next number is no insert.
      {"Disk %1 is 100%%2 full", 1, false, "Disk a is 100%2 full"},
      {"Disk %1 is 100%%20 full", 1, false, "Disk a is 100%20 full"},
      {"%%%%1 left", 0, false, "%%1 left"},
      {"%1%%%2", 1, true, nullptr},
      // An insert is one or two digits; every insert past the count is missing.
      {"%1 of %20", 1, true, nullptr},
      {"%1 of %29", 1, true, nullptr},
      {"%1 and %3", 1, true, nullptr},
      {"%9 %10", 9, true, nullptr},
      {"%1%10", 10, false, "aj"},
      {"%100", 10, false, "j0"},
      {"%2!s! and %1!-3s!|", 2, false, "b and a  |"},
      {"%2!s!", 1, true, nullptr},
      // Formatting ends at "%0": what follows is never used.
      {"%1%0 and %2", 1, false, "a"},
      // Escapes of two characters, and a percent sign that ends the template.
      {"x%ny%tz%b%.%! 100%", 0, false, "x\r\ny\tz .! 100%"},
  };
  for (const Case& c : cases) {
    const auto strings = Strings(c.count);
    EXPECT_EQ(LacksInsertionString(c.templ, c.count), c.lacks) << c.templ << " with " << c.count;
    const std::optional<std::string> description = FormatDescription(c.templ, strings);
    if (c.lacks) {
      EXPECT_EQ(description, std::nullopt) << c.templ << " with " << c.count;
    } else {
      EXPECT_EQ(description, std::optional<std::string>(c.description)) << c.templ << " with " << c.count;
    }
  }
}

TEST(MessageFileTextTest, AFormattingFailureIsNoDescription) {
  // A width taken from an insert the record lacks, and a printf form left open.
  EXPECT_EQ(FormatDescription("%1!*s!", Strings(1)), std::nullopt);
  EXPECT_EQ(FormatDescription("%1!s", Strings(1)), std::nullopt);
}

// A parameter marker is "%%" and at least one digit; the number saturates at the largest
// message identifier.
TEST(MessageFileTextTest, ParameterMarkersAreTwoPercentSignsAndDigits) {
  struct Case {
    const char* text;
    std::vector<ParameterMarker> markers;
  } cases[] = {
      {"%%1537", {{0, 6, 1537}}},
      {"for %%1537 %%4417 %%9.", {{4, 6, 1537}, {11, 6, 4417}, {18, 3, 9}}},
      {"%%0", {{0, 3, 0}}},
      {"%%12ab", {{0, 4, 12}}},
      {"%%4294967295", {{0, 12, 4294967295u}}},
      {"%%99999999999999999999", {{0, 22, 4294967295u}}},
      // A "%%" without a digit is left as written.
      {"50%% full", {}},
      {"%%", {}},
      {"100%%", {}},
      {"%1 and %2", {}},
      {"%%%1537", {{1, 6, 1537}}},
      {"%%%%1", {{2, 3, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindParameterMarkers(c.text), c.markers) << c.text;

  const std::string many = Repeated("%%7 ", kMaxParameterMarkers + 1);
  const auto markers = FindParameterMarkers(many);
  ASSERT_EQ(markers.size(), kMaxParameterMarkers);
  EXPECT_EQ(markers.back().at, (kMaxParameterMarkers - 1) * 4);
}

TEST(MessageFileTextTest, MarkersAreReplacedInOrderAndTheResultIsCut) {
  const std::string text = "for %%1537 %%4417 %%9.";
  const std::vector<std::string> texts{"DELETE", "WriteData", ""};
  EXPECT_EQ(ReplaceParameterMarkers(text, FindParameterMarkers(text), texts), "for DELETE WriteData .");

  // Past the hundredth marker the text stays as written.
  const std::string many = Repeated("%%7 ", kMaxParameterMarkers + 1);
  const std::vector<std::string> sevens(kMaxParameterMarkers, "7");
  EXPECT_EQ(ReplaceParameterMarkers(many, FindParameterMarkers(many), sevens),
            Repeated("7 ", kMaxParameterMarkers) + "%%7 ");

  // An expansion past the result's size is cut there, never inside a character.
  const std::string nearlyFull = std::string(kMessageTextMax - 4, 'x') + "%%1";
  const std::vector<std::string> longText{"abc\xC3\xA9z"};
  const std::string cut = ReplaceParameterMarkers(nearlyFull, FindParameterMarkers(nearlyFull), longText);
  EXPECT_EQ(cut, std::string(kMessageTextMax - 4, 'x') + "abc");
  const std::vector<std::string> fits{"abcd"};
  EXPECT_EQ(ReplaceParameterMarkers(nearlyFull, FindParameterMarkers(nearlyFull), fits).size(), kMessageTextMax);
}

TEST(MessageFileTextTest, FinalTextRules) {
  int expansions = 0;
  const auto expand = [&](std::string text) {
    ++expansions;
    return text + " P1;P2\r\n";
  };
  struct Case {
    std::string text;
    bool removeCRLF;
    std::optional<std::string> result;
    int expansions;
  } cases[] = {
      {"a;b\r\nc;", true, "a,b  c,", 0},
      {"a;b\r\nc;", false, "a,b\r\nc,", 0},
      {"50% %1", true, "50% %1", 0},
      // The parameter texts get the same rules as the rest.
      {"x %%1", true, "x %%1 P1,P2  ", 1},
      {"x %%1", false, "x %%1 P1,P2\r\n", 1},
      {std::string(kMessageTextMax, ';'), true, std::string(kMessageTextMax, ','), 0},
      {std::string(kMessageTextMax + 1, 'x'), true, std::nullopt, 0},
      {std::string(kMessageTextMax + 1, '%'), true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    expansions = 0;
    EXPECT_EQ(FinalMessageText(c.text, c.removeCRLF, expand), c.result) << c.text.substr(0, 20);
    EXPECT_EQ(expansions, c.expansions) << c.text.substr(0, 20);
  }
}
