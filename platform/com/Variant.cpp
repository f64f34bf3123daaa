// Variant values and their coercions.
#include "platform/com/Variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/core/Text.h"

namespace platform {

// Ref stores a pointer to the target's Value(), so a reference made from a reference points at the
// final variant and no chain of pointers forms; the target must outlive the reference.
Variant Variant::Ref(Variant& target) {
  Variant ref;
  ref.value_ = &target.Value();
  return ref;
}

const Variant& Variant::Value() const {
  if (auto* target = std::get_if<Variant*>(&value_)) return **target;
  return *this;
}

Variant& Variant::Value() {
  if (auto* target = std::get_if<Variant*>(&value_)) return **target;
  return *this;
}

// The case numbers follow the alternatives as the Get methods read them (0 empty, 1 bool, 2 to 4
// integers, 5 double, 6 Date, 7 text, 8 text array); any other index is the pointer that Ref
// makes.
VARTYPE Variant::Type() const {
  switch (value_.index()) {
    case 0: return VT_EMPTY;
    case 1: return VT_BOOL;
    case 2: return VT_I2;
    case 3: return VT_I4;
    case 4: return VT_I8;
    case 5: return VT_R8;
    case 6: return VT_DATE;
    case 7: return VT_BSTR;
    case 8: return VT_ARRAY | VT_BSTR;
    default: return VT_BYREF | VT_VARIANT;
  }
}

namespace {

// Numeric text as automation reads it: blanks around, an optional sign, decimal digits,
// a fraction and an exponent; "&H" hexadecimal as Basic writes it.
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  // Text must go on past "&H", so "&H" alone fails; "&HFF" gives 255, and "&H-1" fails because
  // from_chars in base 16 takes no sign.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<double>(v);
  }
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  // Text left unread after the number fails the end test; NaN and infinite results, overflow such
  // as "1e400" included, are rejected as well.
  double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || std::isnan(v) || std::isinf(v)) return std::nullopt;
  return v;
}

// Whole numbers as text keep every digit a double would lose.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  // from_chars accepts a leading '-' but not '+', so a plus sign is dropped first; "+" alone
  // becomes empty and fails the empty test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Banker's rounding, as automation rounds a double into an integer.
double RoundHalfEven(double v) { return std::nearbyint(v); }

template <typename Int>
HRESULT NarrowInt(std::int64_t v, Int& out) {
  // The range test is made in 64 bits before narrowing: 40000 into a 16-bit integer gives
  // DISP_E_OVERFLOW and leaves out untouched.
  if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) return DISP_E_OVERFLOW;
  out = static_cast<Int>(v);
  return S_OK;
}

std::string FormatDouble(double v) {
  char buffer[64];
  // %.15g keeps at most 15 significant digits, so 0.1 prints as "0.1" and 1e20 as "1e+20".
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

}  // namespace

HRESULT Variant::Get(std::int64_t& out) const {
  const auto& v = Value().value_;
  switch (v.index()) {
    case 0: out = 0; return S_OK;
    // True reads as -1, as Basic holds it, and Empty above as 0.
    case 1: out = std::get<bool>(v) ? -1 : 0; return S_OK;
    case 2: out = std::get<std::int16_t>(v); return S_OK;
    case 3: out = std::get<std::int32_t>(v); return S_OK;
    case 4: out = std::get<std::int64_t>(v); return S_OK;
    case 5:
    case 6: {
      double d = RoundHalfEven(v.index() == 5 ? std::get<double>(v) : std::get<Date>(v).value);
      // 9223372036854775808.0 is 2 to the power 63; the half-open range keeps the cast defined,
      // and the negated test also rejects NaN.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return DISP_E_OVERFLOW;
      out = static_cast<std::int64_t>(d);
      return S_OK;
    }
    case 7: {
      const std::string& text = std::get<std::string>(v);
      // Integer text is tried first, so "9007199254740993" keeps its last digit; other numeric
      // text such as "2.5" goes through ParseNumber and the rounding above, giving 2.
      if (auto i = ParseInteger(text)) {
        out = *i;
        return S_OK;
      }
      auto d = ParseNumber(text);
      if (!d) return DISP_E_TYPEMISMATCH;
      return Variant(*d).Get(out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT Variant::Get(std::int32_t& out) const {
  std::int64_t v = 0;
  if (HRESULT hr = Get(v); FAILED(hr)) return hr;
  return NarrowInt(v, out);
}

HRESULT Variant::Get(std::int16_t& out) const {
  std::int64_t v = 0;
  if (HRESULT hr = Get(v); FAILED(hr)) return hr;
  return NarrowInt(v, out);
}

HRESULT Variant::Get(double& out) const {
  const auto& v = Value().value_;
  switch (v.index()) {
    case 5: out = std::get<double>(v); return S_OK;
    case 6: out = std::get<Date>(v).value; return S_OK;
    case 7: {
      auto d = ParseNumber(std::get<std::string>(v));
      if (!d) return DISP_E_TYPEMISMATCH;
      out = *d;
      return S_OK;
    }
    // Every other kind converts through the integer path: Empty gives 0.0, True gives -1.0, and an
    // array fails there with DISP_E_TYPEMISMATCH.
    default: {
      std::int64_t i = 0;
      if (HRESULT hr = Get(i); FAILED(hr)) return hr;
      out = static_cast<double>(i);
      return S_OK;
    }
  }
}

HRESULT Variant::Get(Date& out) const {
  double d = 0;
  if (HRESULT hr = Get(d); FAILED(hr)) return hr;
  out = Date{d};
  return S_OK;
}

HRESULT Variant::Get(bool& out) const {
  const auto& v = Value().value_;
  if (auto* b = std::get_if<bool>(&v)) {
    out = *b;
    return S_OK;
  }
  if (auto* text = std::get_if<std::string>(&v)) {
    // Trimmed "True" or "False" in any case reads directly; other text is read as a number, so "0"
    // is false, "2" is true and "abc" is a type mismatch.
    if (EqualsNoCase(Trim(*text), "True")) {
      out = true;
      return S_OK;
    }
    if (EqualsNoCase(Trim(*text), "False")) {
      out = false;
      return S_OK;
    }
  }
  double d = 0;
  if (HRESULT hr = Get(d); FAILED(hr)) return hr;
  out = d != 0;
  return S_OK;
}

HRESULT Variant::Get(std::string& out) const {
  const auto& v = Value().value_;
  switch (v.index()) {
    case 0: out.clear(); return S_OK;
    // Booleans are written as "True" and "False", the same texts Get(bool) reads back.
    case 1: out = std::get<bool>(v) ? "True" : "False"; return S_OK;
    case 2: out = std::to_string(std::get<std::int16_t>(v)); return S_OK;
    case 3: out = std::to_string(std::get<std::int32_t>(v)); return S_OK;
    case 4: out = std::to_string(std::get<std::int64_t>(v)); return S_OK;
    case 5: out = FormatDouble(std::get<double>(v)); return S_OK;
    case 6: out = FormatDouble(std::get<Date>(v).value); return S_OK;
    case 7: out = std::get<std::string>(v); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT Variant::Get(std::vector<std::string>& out) const {
  const auto* array = std::get_if<std::vector<std::string>>(&Value().value_);
  if (!array) return DISP_E_TYPEMISMATCH;
  out = *array;
  return S_OK;
}

// Only a variant made by Ref can take an out value; a plain value answers DISP_E_TYPEMISMATCH. The
// method is const because it writes through the stored pointer, not into this variant.
HRESULT Variant::SetOut(Variant value) const {
  auto* target = std::get_if<Variant*>(&value_);
  if (!target) return DISP_E_TYPEMISMATCH;
  // A reference to a reference would let a callee overwrite the caller's pointer.
  // A value of its own is moved into place: out texts can be long (a record's XML).
  if (value.IsRef()) {
    **target = value.Value();
  } else {
    **target = std::move(value);
  }
  return S_OK;
}

// References are resolved on both sides, so a Ref equals its target; values of different
// alternatives are never equal, so a 16-bit 5 differs from a 32-bit 5.
bool Variant::operator==(const Variant& other) const { return Value().value_ == other.Value().value_; }

}  // namespace platform
