/*
 * Tests FormatMessage against the header's contract. A parameterized suite checks insert
 * expansion, escapes and line-width handling from a string source. A table of failing calls checks
 * the last error and that the output string stays untouched. Further tests cover system texts of
 * Win32 errors and a result too large to build.
 */
#include "platform/msgfile/MessageFile.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/LastError.h"

using namespace platform;

namespace {

// One expansion case: the text is formatted with arguments, and flags are added to the fixed flags
// of the test body.
struct FormatCase {
  const char* name;
  const char* text;
  std::vector<std::string> arguments;
  DWORD flags;
  const char* expected;
};

// Lets gtest print a failing parameter by its name rather than as raw struct bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatMessageFromString : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessageFromString, ExpandsInsertSequences) {
  const FormatCase& c = GetParam();
  std::string out;
  // Size is 0, so only FORMAT_MESSAGE_ALLOCATE_BUFFER keeps the call from failing with
  // ERROR_INSUFFICIENT_BUFFER. Message id and language are ignored for a string source.
  DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                   FORMAT_MESSAGE_ARGUMENT_ARRAY | c.flags,
                               c.text, 0, 0, out, 0, c.arguments);
  ASSERT_NE(length, 0u) << "error " << GetLastError();
  EXPECT_EQ(out, c.expected);
  // The returned length is the UTF-8 byte count without the terminating zero. For example, "alpha
  // and beta" gives 14.
  EXPECT_EQ(length, out.size());
}

const std::vector<std::string> kAb = {"alpha", "beta"};

// The lambda names each instantiated test after FormatCase::name, so those names must stay unique
// and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Inserts, FormatMessageFromString,
    ::testing::Values(
        FormatCase{"Plain", "%1 and %2", kAb, 0, "alpha and beta"},
        FormatCase{"Reordered", "%2/%1/%2", kAb, 0, "beta/alpha/beta"},
        FormatCase{"TwoDigits", "%10", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "ten"}, 0, "ten"},
        FormatCase{"ThreeDigitsStopAtTwo", "%100", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "ten"}, 0, "ten0"},
        FormatCase{"ExplicitString", "[%1!s!]", kAb, 0, "[alpha]"},
        FormatCase{"WidthAndPrecision", "[%1!-8.3s!]", kAb, 0, "[alp     ]"},
        FormatCase{"RightAligned", "[%2!6s!]", kAb, 0, "[  beta]"},
        FormatCase{"StarWidth", "[%1!*s!]", {"x", "4"}, 0, "[   x]"},
        FormatCase{"Decimal", "%1!d! items", {"42"}, 0, "42 items"},
        FormatCase{"HexFromDecimal", "0x%1!08X!", {"3735928559"}, 0, "0xDEADBEEF"},
        FormatCase{"DecimalFromHex", "%1!u!", {"0x10"}, 0, "16"},
        FormatCase{"SignedIs32Bit", "%1!d!", {"4294967295"}, 0, "-1"},
        FormatCase{"SixtyFourBit", "%1!I64d!", {"4294967296"}, 0, "4294967296"},
        FormatCase{"Character", "%1!c!", {"65"}, 0, "A"},
        FormatCase{"Float", "%1!.2f!", {"3.14159"}, 0, "3.14"},
        FormatCase{"Escapes", "a%nb%rc%td%%e%bf% g%.h%!", {}, 0, "a\r\nb\rc\td%e f g.h!"},
        FormatCase{"OtherCharacterStandsForItself", "%q%x", {}, 0, "qx"},
        FormatCase{"ZeroEndsMessage", "prompt:%0\r\nignored", {}, 0, "prompt:"},
        FormatCase{"TrailingPercent", "100%", {}, 0, "100%"},
        FormatCase{"LineBreaksKept", "one\r\ntwo\r\n", {}, 0, "one\r\ntwo\r\n"},
        FormatCase{"MaxWidthMaskJoinsLines", "one\r\ntwo%nthree\n", {}, FORMAT_MESSAGE_MAX_WIDTH_MASK,
                   "one two\r\nthree "},
        FormatCase{"WidthWraps", "aaa bbb ccc dddddddd e", {}, 7, "aaa bbb\r\nccc\r\ndddddddd\r\ne"},
        FormatCase{"IgnoreInsertsPassesThrough", "%1 %% %n %2!d! %t%0tail", {}, FORMAT_MESSAGE_IGNORE_INSERTS,
                   "%1 %% %n %2!d! %t"},
        FormatCase{"InsertedTextIsNotRescanned", "%1", {"%%1537 and %2"}, 0, "%%1537 and %2"},
        FormatCase{"Utf8PrecisionKeepsCharacters", "%1!.2s!", {"\xC3\xBC\xC3\xBC"}, 0, "\xC3\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every case expects a return of 0 with a specific last error.
TEST(FormatMessageTest, FailsLikeWindows) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
    DWORD size;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"%3", kAb, 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_INVALID_PARAMETER},   // missing argument
      {"%1!d", kAb, 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_INVALID_PARAMETER}, // unclosed form
      {"%1!q!", kAb, 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_INVALID_PARAMETER},
      {"%1!*s!", {"x"}, 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_INVALID_PARAMETER},
      {"%1!999999999s!", kAb, 0, FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_MORE_DATA},
      {"%1", kAb, 5, 0, ERROR_INSUFFICIENT_BUFFER},  // "alpha" needs 6 with its zero
  };
  for (const Case& c : cases) {
    // Presetting the output and clearing the last error proves that a failed call writes nothing
    // to the buffer and always sets its own error.
    std::string out = "unchanged";
    SetLastError(0);
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | c.flags, c.text, 0, 0, out, c.size, c.arguments), 0u)
        << c.text;
    EXPECT_EQ(GetLastError(), c.error) << c.text;
    EXPECT_EQ(out, "unchanged") << c.text;
  }
  std::string out;
  // Six bytes is exactly enough for "alpha" (5) plus its terminating zero, so the call succeeds
  // where the size-5 case above failed.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, "%1", 0, 0, out, 6, kAb), 5u);
  // A null module with FORMAT_MESSAGE_FROM_HMODULE fails with ERROR_INVALID_HANDLE, even though no
  // arguments are needed.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE, HMODULE{}, 1, 0, out, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// System texts end with CR LF. FORMAT_MESSAGE_MAX_WIDTH_MASK turns that break into a trailing
// space, as the second call shows.
TEST(FormatMessageTest, SystemTextsOfWin32Errors) {
  std::string out;
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  ASSERT_NE(FormatMessage(flags, HMODULE{}, ERROR_FILE_NOT_FOUND, 0, out, 0), 0u);
  EXPECT_EQ(out, "The system cannot find the file specified.\r\n");
  EXPECT_NE(FormatMessage(flags | FORMAT_MESSAGE_MAX_WIDTH_MASK, HMODULE{}, ERROR_ACCESS_DENIED, LANG_ENGLISH_US, out, 0),
            0u);
  EXPECT_EQ(out, "Access is denied. ");
  // An id with no system text fails with ERROR_MR_MID_NOT_FOUND.
  EXPECT_EQ(FormatMessage(flags, HMODULE{}, 0x7FFF1234, 0, out, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // A language the system table does not serve fails with ERROR_RESOURCE_LANG_NOT_FOUND rather
  // than falling back to English.
  EXPECT_EQ(FormatMessage(flags, HMODULE{}, ERROR_FILE_NOT_FOUND, 0x0407, out, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

// 2000 inserts of a 1000-byte argument would build 2,000,000 bytes. The call must fail with
// ERROR_MORE_DATA instead of growing the result without bound.
TEST(FormatMessageTest, ManyInsertsAreBoundedByTheResultLimit) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "%1";
  std::vector<std::string> big = {std::string(1000, 'x')};
  std::string out;
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, text, 0, 0, out, 0, big), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

}  // namespace
