#include "platform/ado/ConnectionString.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ado {
namespace {

TEST(ConnectionStringTest, ReadsKeysWithoutRegardToCase) {
  const char* text = "Provider=Microsoft.Jet.OLEDB.4.0; data source = /var/lib/x.mdb ;Persist Security Info=False";
  EXPECT_EQ(ConnectionStringValue(text, "Data Source"), "/var/lib/x.mdb");
  EXPECT_EQ(ConnectionStringValue(text, "PROVIDER"), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(ConnectionStringValue(text, "User ID"), "");
}

TEST(ConnectionStringTest, BracedAndQuotedValuesHoldTheirSeparators) {
  const auto parts = ParseConnectionString("Driver={SQLite3};Pwd={a;b}}c} ;Password=\"x;\"\"y\";Note='p''q'");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1].key, "Pwd");
  EXPECT_EQ(parts[1].value, "a;b}c");
  EXPECT_EQ(parts[1].valueText, "{a;b}}c}");
  EXPECT_EQ(parts[2].value, "x;\"y");
  EXPECT_EQ(parts[3].value, "p'q");
  EXPECT_TRUE(parts[3].closed);
  const auto open = ParseConnectionString("Database={abc;Pwd=x");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].closed);
}

// Each string carries a secret in one spelling or another; neither the form that is
// kept in agent files nor the form shown to users may hold any byte run of it.
struct SecretCase {
  const char* name;
  const char* text;
  const char* secret;
  const char* kept;    // WithoutSecrets
  const char* masked;  // MaskSecrets
};

const SecretCase kSecretCases[] = {
    {"BracedPasswordWithSemicolon", "DSN=events;UID=ann;PWD={s3c;ret};", "s3c;ret", "DSN=events;",
     "DSN=events;UID=ann;PWD=********;"},
    {"BracedPasswordWithEscapedBrace", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Pwd={se}}c;ret};Database=ev",
     "ret}", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=ev;",
     "Driver={PostgreSQL Unicode};Server=127.0.0.1;Pwd=********;Database=ev"},
    {"DoubleQuotedPassword", "Provider=SQLOLEDB;Data Source=db1;Password=\"pa;ss\"\"wd\";User ID=sa", "ss\"\"wd",
     "Provider=SQLOLEDB;Data Source=db1;", "Provider=SQLOLEDB;Data Source=db1;Password=********;User ID=sa"},
    {"SingleQuotedPassword", "Server=db2;password='x;y''z'", "y''z", "Server=db2;", "Server=db2;password=********"},
    {"TabBeforeKey", "DSN=events;\tPwd=hunter2;", "hunter2", "DSN=events;", "DSN=events;\tPwd=********;"},
    {"BlanksAroundKeyAndValue", "DSN=events ;  PASSWORD  =  hunter2  ; Port = 5432", "hunter2", "DSN=events;Port = 5432;",
     "DSN=events ;  PASSWORD  =  ********  ; Port = 5432"},
    {"JetDatabasePassword", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;Jet OLEDB:Database Password=hunter2;",
     "hunter2", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;",
     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb;Jet OLEDB:Database Password=********;"},
    {"LowerCasePwd", "dsn=events;pwd=hunter2", "hunter2", "dsn=events;", "dsn=events;pwd=********"},
    {"UnbracedPasswordCutAtSemicolon", "DSN=x;Pwd=abc;defg", "defg", "DSN=x;", "DSN=x;Pwd=********;********"},
    {"UnclosedBraceSwallowsTheRest", "Database={abc;Pwd=hunter2", "hunter2", "", "Database=********"},
    {"PasswordInsideProviderProperties", "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=hunter2\"", "hunter2",
     "Provider=MSDASQL;", "Provider=MSDASQL;Extended Properties=********"},
    {"KeyWrittenWithDoubledEquals", "DSN=x;Pa==ss=hunter2", "hunter2", "DSN=x;", "DSN=x;Pa==ss=********"},
};

void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.name; }

class SecretCaseTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretCaseTest, KeptAndMaskedFormsHoldNoSecret) {
  const SecretCase& c = GetParam();
  const std::string kept = WithoutSecrets(c.text);
  const std::string masked = MaskSecrets(c.text);
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(masked, c.masked);
  EXPECT_EQ(kept.find(c.secret), std::string::npos);
  EXPECT_EQ(masked.find(c.secret), std::string::npos);
  // What the user saves unchanged is what was stored.
  EXPECT_EQ(RestoreMaskedSecrets(masked, c.text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Strings, SecretCaseTest, ::testing::ValuesIn(kSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who changes another part of a masked string keeps the password behind the mask;
// one who types a new password keeps the new one.
TEST(ConnectionStringTest, AnEditOutsideTheMaskKeepsThePassword) {
  const std::string stored = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Uid=ann;Pwd={se;cret};Database=ev";
  std::string shown = MaskSecrets(stored);
  ASSERT_EQ(shown, "Driver={PostgreSQL Unicode};Server=127.0.0.1;Uid=ann;Pwd=********;Database=ev");
  shown.replace(shown.find("Database=ev"), 11, "Database=archive; Port=5433");
  EXPECT_EQ(RestoreMaskedSecrets(shown, stored),
            "Driver={PostgreSQL Unicode};Server=127.0.0.1;Uid=ann;Pwd={se;cret};Database=archive; Port=5433");
  // The parts may move and the key may change its letter case.
  EXPECT_EQ(RestoreMaskedSecrets("PWD=********;Driver={SQLite3}", stored), "PWD={se;cret};Driver={SQLite3}");
  EXPECT_EQ(RestoreMaskedSecrets("Driver={SQLite3};Pwd=n3w", stored), "Driver={SQLite3};Pwd=n3w");
  // A mask typed under a key the stored string lacks stays as typed.
  EXPECT_EQ(RestoreMaskedSecrets("Password=********", stored), "Password=********");
}

}  // namespace
}  // namespace platform::ado
