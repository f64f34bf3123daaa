/*
 * Tests the LDIF reader and writer. ParseLdif is checked on folded lines, comments, base64 values
 * and blank-line record separators, and on the line numbers it reports for records and for errors.
 * DecodeBase64 runs against a table of valid and malformed inputs, and FormatLdifAttribute output
 * must parse back through ParseLdif to the same value. Errors come back in an LdifError, whose
 * line and message the parametrized cases check.
 */
#include "platform/directory/Ldif.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"

namespace platform {
namespace {

TEST(LdifTest, ReadsRecordsWithFoldedLinesCommentsAndBase64) {
  // CRLF and LF endings are mixed here. A line starting with one space continues the line before
  // it, with that space dropped, so "cn: Some" followed by " One" reads as "SomeOne", and "  goes
  // on" stays inside the comment. Two blank lines in a row still make only one record break.
  std::string text =
      "version: 1\r\n"
      "# a comment that\r\n"
      "  goes on\r\n"
      "dn: CN=Some One,DC=corp\r\n"
      "cn: Some\r\n"
      " One\r\n"
      "description:: SGVsbG8sIHdvcmxk\r\n"
      "objectClass: user\r\n"
      "objectClass: person\r\n"
      "empty:\r\n"
      "\r\n"
      "\r\n"
      "dn:: Q049VHdvLERDPWNvcnA=\n"
      "member;binary: x\n";
  std::vector<LdifEntry> entries;
  LdifError error;
  ASSERT_TRUE(ParseLdif(text, &entries, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].dn, "CN=Some One,DC=corp");
  EXPECT_EQ(entries[0].line, 4);
  // Attribute names match without regard to case, so "CN" finds cn and "objectclass" finds both
  // objectClass values.
  EXPECT_EQ(entries[0].Text("CN"), "SomeOne");
  EXPECT_EQ(entries[0].Text("description"), "Hello, world");
  EXPECT_TRUE(entries[0].First("description")->base64);
  EXPECT_EQ(entries[0].All("objectclass").size(), 2u);
  EXPECT_TRUE(entries[0].HasClass("PERSON"));
  // An attribute that is present with an empty value gives "", not the second argument.
  EXPECT_EQ(entries[0].Text("empty", "x"), "");
  EXPECT_EQ(entries[1].dn, "CN=Two,DC=corp");
  EXPECT_EQ(entries[1].line, 13);
  // The option after the semicolon is not part of the name, so "member;binary" answers to
  // "member".
  EXPECT_EQ(entries[1].Text("member"), "x");
}

TEST(LdifTest, EmptyTextHasNoEntries) {
  std::vector<LdifEntry> entries;
  LdifError error;
  EXPECT_TRUE(ParseLdif("", &entries, &error));
  // Comment-only text also parses, and it leaves entries empty.
  EXPECT_TRUE(ParseLdif("# only a comment\n\n", &entries, &error));
  EXPECT_TRUE(entries.empty());
}

// One failing input, the 1-based line the error must name, and text its message must contain.
struct BadCase {
  const char* text;
  int line;
  const char* fragment;
};

class LdifErrorTest : public testing::TestWithParam<BadCase> {};

TEST_P(LdifErrorTest, ReportsTheLine) {
  std::vector<LdifEntry> entries;
  LdifError error;
  ASSERT_FALSE(ParseLdif(GetParam().text, &entries, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_NE(error.message.find(GetParam().fragment), std::string::npos) << error.message;
  // A failed parse hands back no partial records.
  EXPECT_TRUE(entries.empty());
}

// In order: a missing colon, an attribute before the dn of a new record, a bad base64 character, a
// ":<" URL value, a continuation at the start or after a blank line, version 2, a changetype
// record, a space in a name, and a second dn in one record.
INSTANTIATE_TEST_SUITE_P(
    Cases, LdifErrorTest,
    testing::Values(BadCase{"dn: a\ncn x\n", 2, "name: value"},
                    BadCase{"dn: a\ncn: x\n\ncn: y\n", 4, "dn:"},
                    BadCase{"dn: a\nphoto:: AB$=\n", 2, "base64"},
                    BadCase{"dn: a\nphoto:< file:///etc/passwd\n", 2, "URL"},
                    BadCase{" folded first\n", 1, "continuation"},
                    BadCase{"dn: a\n\n more\n", 3, "continuation"},
                    BadCase{"version: 2\n", 1, "version"},
                    BadCase{"dn: a\nchangetype: add\n", 2, "change records"},
                    BadCase{"dn: a\nc n: x\n", 2, "attribute name"},
                    BadCase{"dn: a\ncn: x\ndn: b\n", 3, "second"}),
    [](const auto& info) {
      // Each case is named from its message fragment and line, passed through CaseName.
      return testing_support::CaseName(std::string(info.param.fragment) + " at line " + std::to_string(info.param.line));
    });

// Valid input needs a length that is a multiple of four, with at most two "=" and only at the very
// end. Empty input decodes to empty.
TEST(LdifTest, DecodesBase64Table) {
  struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {{"", true, ""},         {"TQ==", true, "M"},   {"TWE=", true, "Ma"},
               {"TWFu", true, "Man"},  {"TQ=", false, ""},    {"T===", false, ""},
               {"TQ==TQ==", false, ""}, {"TW-u", false, ""}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeBase64(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST(LdifTest, WrittenAttributesReadBack) {
  // These values cannot stand as plain text after "name: " (leading space, leading ':' or '<',
  // newline, non-ASCII bytes, NUL), so FormatLdifAttribute must pick a form that reads back
  // exactly. The length 10 keeps the NUL that a C string would stop at.
  for (const std::string& value : std::vector<std::string>{"plain", "", " leading", "trailing ", ":colon", "<angle", "two\nlines", "caf\xC3\xA9",
                            std::string("nul\0inside", 10)}) {
    std::string text = "dn: CN=x\n" + FormatLdifAttribute("description", value);
    std::vector<LdifEntry> entries;
    LdifError error;
    ASSERT_TRUE(ParseLdif(text, &entries, &error)) << error.message;
    EXPECT_EQ(entries[0].Text("description"), value);
  }
  EXPECT_EQ(FormatLdifAttribute("cn", "plain"), "cn: plain\n");
  EXPECT_EQ(EncodeBase64("Man"), "TWFu");
  EXPECT_EQ(EncodeBase64("Ma"), "TWE=");
  // Commas, and a leading or trailing space, get a backslash. A '#' that is not first is left
  // alone.
  EXPECT_EQ(EscapeDnValue("Smith, John"), "Smith\\, John");
  EXPECT_EQ(EscapeDnValue(" #x "), "\\ #x\\ ");
}

}  // namespace
}  // namespace platform
