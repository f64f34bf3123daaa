// Field values and the error test shared by the ADO layer.
#include "platform/ado/Ado.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Text.h"

namespace platform::ado {

// A locked database shows as E_FAIL with native error JET_CURRENTLY_LOCKED; callers use this test
// to decide to try again.
bool IsLockedError(const Error& error) {
  return error.number == E_FAIL && error.nativeError == JET_CURRENTLY_LOCKED;
}

std::string Value::Text() const {
  switch (kind_) {
    case Kind::Null: return {};
    case Kind::Integer: return std::to_string(integer_);
    case Kind::Boolean: return integer_ ? "True" : "False";
    case Kind::Text: return text_;
    case Kind::Double: {
      // Whole numbers below 1e15 print without a decimal point: 3.0 gives "3", while 2.5 goes
      // through %.15g and gives "2.5".
      if (std::isfinite(double_) && double_ == std::trunc(double_) && std::fabs(double_) < 1e15)
        return std::to_string(static_cast<std::int64_t>(double_));
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.15g", double_);
      return buffer;
    }
  }
  return {};
}

std::int64_t Value::Integer() const {
  switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Integer:
    case Kind::Boolean: return integer_;
    // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
    case Kind::Double: return static_cast<std::int64_t>(std::llround(double_));
    case Kind::Text: {
      std::string_view t = Trim(text_);
      // Text "True" converts to -1, not 1.
      if (EqualsNoCase(t, "True")) return -1;
      if (EqualsNoCase(t, "False")) return 0;
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && ptr == t.data() + t.size()) return v;
      // Text that is not a whole integer is parsed as a double and rounded: "12.6" gives 13, "abc"
      // gives 0.
      return static_cast<std::int64_t>(std::llround(std::strtod(std::string(t).c_str(), nullptr)));
    }
  }
  return 0;
}

double Value::Double() const {
  switch (kind_) {
    case Kind::Double: return double_;
    case Kind::Text: return std::strtod(text_.c_str(), nullptr);
    default: return static_cast<double>(Integer());
  }
}

bool Value::Boolean() const {
  // Doubles are tested directly so 0.4 is true, where Integer() would round it to 0.
  if (kind_ == Kind::Double) return double_ != 0;
  return Integer() != 0;
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must match, so Integer 1 never equals Double 1.0, while two Nulls are equal.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Text: return a.text_ == b.text_;
    case Value::Kind::Double: return a.double_ == b.double_;
    default: return a.integer_ == b.integer_;
  }
}

}  // namespace platform::ado
