/*
 * Checks Variant against automation's rules: the VARTYPE each held value reports, Get's coercions
 * into integers, text and Booleans with their error codes, references that read and write a
 * caller's Variant, and GetArgs's count and type checks.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(VariantTest, TypesAreThoseOfAutomation) {
  // A reference only points at target, so target is declared first and outlives the cases that
  // refer to it.
  Variant target = "x";
  struct Case {
    Variant value;
    VARTYPE type;
  } cases[] = {
      {Variant(), VT_EMPTY},
      {Variant(true), VT_BOOL},
      {Variant(std::int16_t{7}), VT_I2},
      {Variant(7), VT_I4},
      {Variant(std::int64_t{7}), VT_I8},
      {Variant(1.5), VT_R8},
      {Variant(Variant::Date{45000.5}), VT_DATE},
      {Variant("text"), VT_BSTR},
      {Variant(std::vector<std::string>{"a"}), VT_ARRAY | VT_BSTR},
      {Variant::Ref(target), VT_BYREF | VT_VARIANT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.Type(), c.type);
}

// Worked cases: "&HFF" is hexadecimal for 255. "2.5" rounds to the even 2, and 3.5 rounds to 4. ""
// is a type mismatch, not 0. 1 << 40 and "99999999999" exceed 32 bits, and an array never becomes
// a number.
TEST(VariantTest, CoercesAsVariantChangeTypeDoes) {
  struct IntCase {
    Variant value;
    HRESULT hr;
    std::int32_t expected;
  } ints[] = {
      {Variant(), S_OK, 0},
      {Variant(true), S_OK, -1},
      {Variant(false), S_OK, 0},
      {Variant(" 42 "), S_OK, 42},
      {Variant("-7"), S_OK, -7},
      {Variant("&HFF"), S_OK, 255},
      {Variant("2.5"), S_OK, 2},  // rounding half to even
      {Variant(3.5), S_OK, 4},
      {Variant("abc"), DISP_E_TYPEMISMATCH, 0},
      {Variant(""), DISP_E_TYPEMISMATCH, 0},
      {Variant(std::int64_t{1} << 40), DISP_E_OVERFLOW, 0},
      {Variant("99999999999"), DISP_E_OVERFLOW, 0},
      {Variant(std::vector<std::string>{"1"}), DISP_E_TYPEMISMATCH, 0},
  };
  for (const IntCase& c : ints) {
    std::int32_t out = 0;
    EXPECT_EQ(c.value.Get(out), c.hr);
    // Only successful conversions have an expected value to compare.
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.expected);
    }
  }

  // True converts to "True", and numbers convert to plain decimal text.
  struct TextCase {
    Variant value;
    const char* expected;
  } texts[] = {
      {Variant(), ""}, {Variant(true), "True"}, {Variant(-12), "-12"}, {Variant(0.25), "0.25"}, {Variant("s"), "s"},
  };
  for (const TextCase& c : texts) {
    std::string out;
    EXPECT_EQ(c.value.Get(out), S_OK);
    EXPECT_EQ(out, c.expected);
  }

  // Text matches true or false in any case after trimming. Any nonzero number is true, and the
  // text "0" is false.
  struct BoolCase {
    Variant value;
    HRESULT hr;
    bool expected;
  } bools[] = {
      {Variant("true"), S_OK, true}, {Variant(" FALSE "), S_OK, false}, {Variant(2), S_OK, true},
      {Variant("0"), S_OK, false},   {Variant("maybe"), DISP_E_TYPEMISMATCH, false},
  };
  for (const BoolCase& c : bools) {
    bool out = false;
    EXPECT_EQ(c.value.Get(out), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.expected);
    }
  }
  std::int16_t small = 0;
  // 40000 exceeds the 16-bit maximum of 32767.
  EXPECT_EQ(Variant(40000).Get(small), DISP_E_OVERFLOW);
  std::int64_t big = 0;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The exact result shows the
  // text converts to a 64-bit integer without passing through double.
  EXPECT_EQ(Variant("9007199254740993").Get(big), S_OK);
  EXPECT_EQ(big, 9007199254740993);
}

TEST(VariantTest, ReferencesReadAndWriteTheCallersValue) {
  Variant caller = 5;
  Variant ref = Variant::Ref(caller);
  std::int32_t read = 0;
  EXPECT_EQ(ref.Get(read), S_OK);
  EXPECT_EQ(read, 5);
  EXPECT_EQ(ref.SetOut("written"), S_OK);
  EXPECT_EQ(caller, Variant("written"));
  // A reference to a reference points at the original.
  Variant outer = Variant::Ref(ref.Value());
  EXPECT_EQ(outer.SetOut(9), S_OK);
  EXPECT_EQ(caller, Variant(9));
  // A plain value is no reference, so there is nowhere to write.
  EXPECT_EQ(Variant(1).SetOut(2), DISP_E_TYPEMISMATCH);
}

TEST(VariantTest, GetArgsChecksCountAndTypes) {
  std::vector<Variant> args = {"10", true, "name"};
  std::int32_t number = 0;
  bool flag = false;
  std::string text;
  EXPECT_EQ(GetArgs(args, number, flag, text), S_OK);
  EXPECT_EQ(number, 10);
  EXPECT_TRUE(flag);
  EXPECT_EQ(text, "name");
  EXPECT_EQ(GetArgs(args, number, flag), DISP_E_BADPARAMCOUNT);
  // Outputs are filled in order, so the second, True as -1, overwrites the first, 10.
  EXPECT_EQ(GetArgs(args, number, number, text), S_OK);
  EXPECT_EQ(number, -1);  // True as a number
  std::vector<Variant> bad = {"x"};
  EXPECT_EQ(GetArgs(bad, number), DISP_E_TYPEMISMATCH);
}

}  // namespace
