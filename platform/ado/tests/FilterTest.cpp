/*
 * Checks FilterExpression parsing and matching against one in-memory row, and the quoting helper
 * it offers. The row is a map keyed by upper-case names, and the lookup callback uppercases each
 * requested name, so criteria may spell fields in any case. A name the map lacks yields nullptr.
 */
#include "platform/ado/Filter.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/Text.h"

namespace platform::ado {
namespace {

struct Case {
  const char* criteria;
  bool expected;
};

TEST(FilterTest, EvaluatesCriteriaOnOneRow) {
  std::map<std::string, Value> row{{"ALARMID", Value(7)},
                                   {"IDNAME", Value("SRV11")},
                                   {"DOMAIN", Value("Corp")},
                                   {"NAME", Value("O'Brien alerts")},
                                   {"SOURCE", Value::Null()},
                                   {"MATCHENTIREDESCRIPTION", Value(true)}};
  auto lookup = [&](std::string_view name) -> const Value* {
    auto it = row.find(ToUpperAscii(name));
    return it == row.end() ? nullptr : &it->second;
  };
  // Text compares without regard to case, a doubled quote stands for one quote, NULL equals only
  // NULL, LIKE takes * as its wildcard, and an unknown field makes the clause false rather than an
  // error.
  const Case cases[] = {
      {"AlarmID = 7", true},
      {"AlarmID = 5 OR AlarmID = 7 OR AlarmID = 9", true},
      {"AlarmID = 0", false},
      {"IDName = 'srv11' AND Domain = 'CORP'", true},
      {"IDName = 'SRV11' AND Domain = 'OTHER'", false},
      {"Name = 'O''Brien alerts'", true},
      {"(AlarmID = 1 OR AlarmID = 7) AND [Domain] = 'corp'", true},
      {"Source = NULL", true},
      {"Source <> NULL", false},
      {"Source = 'x'", false},
      {"Name LIKE 'o''brien*'", true},
      {"AlarmID >= 7 AND AlarmID < 8", true},
      {"MatchEntireDescription = True", true},
      {"Missing = 1", false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto filter = FilterExpression::Parse(c.criteria, &error);
    ASSERT_TRUE(filter) << c.criteria << ": " << error;
    EXPECT_EQ(filter->Matches(lookup), c.expected) << c.criteria;
  }
}

TEST(FilterTest, RefusesMalformedCriteria) {
  // A name with an unpaired quote pasted between quotes is malformed, not a new clause.
  for (const char* bad : {"Name = 'O'Brien'", "AlarmID =", "(AlarmID = 1", "AlarmID 7", "= 7"}) {
    std::string error;
    EXPECT_FALSE(FilterExpression::Parse(bad, &error)) << bad;
    // Each refusal must also fill the error text, not just return an empty result.
    EXPECT_FALSE(error.empty());
  }
  // Quoting doubles each inner quote, which is how a name like the malformed one above must be
  // written.
  EXPECT_EQ(FilterExpression::QuoteValue("O'Brien"), "'O''Brien'");
}

}  // namespace
}  // namespace platform::ado
