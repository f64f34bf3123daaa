// The automation Variant: the values that dispatch calls carry, with VariantChangeType's
// coercions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/HResult.h"

namespace platform {

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;

/// One automation value: empty, Boolean, 16/32/64-bit integer, double, date (an OLE
/// automation date: days since 30 December 1899), text (a BSTR's contents, UTF-8), an
/// array of texts, or a reference to a caller's Variant (an [out] or [in, out] argument).
class Variant {
 public:
  struct Date {
    double value;
    bool operator==(const Date&) const = default;
  };

  Variant() = default;
  Variant(bool value) : value_(value) {}
  Variant(std::int16_t value) : value_(value) {}
  Variant(std::int32_t value) : value_(value) {}
  Variant(std::int64_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(Date value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::vector<std::string> value) : value_(std::move(value)) {}

  /// A by-reference argument: the callee reads and writes target.
  static Variant Ref(Variant& target);

  /// VT_BYREF|VT_VARIANT for a reference, else the value's own type (VT_ARRAY|VT_BSTR for
  /// an array of texts).
  VARTYPE Type() const;
  bool IsEmpty() const { return Value().value_.index() == 0; }
  bool IsRef() const { return std::holds_alternative<Variant*>(value_); }

  /// The value itself, or the referenced value of a reference.
  const Variant& Value() const;
  Variant& Value();

  // Coercions as VariantChangeType makes them: numbers from numeric text, "True"/"False",
  // Booleans as -1 and 0, empty as 0, "" or False. DISP_E_TYPEMISMATCH when the value
  // cannot become the type, DISP_E_OVERFLOW when it does not fit.
  HRESULT Get(bool& out) const;
  HRESULT Get(std::int16_t& out) const;
  HRESULT Get(std::int32_t& out) const;
  HRESULT Get(std::int64_t& out) const;
  HRESULT Get(double& out) const;
  HRESULT Get(Date& out) const;
  HRESULT Get(std::string& out) const;
  HRESULT Get(std::vector<std::string>& out) const;

  /// Stores value where a by-reference argument points. DISP_E_TYPEMISMATCH when this is
  /// not a reference (the caller passed a value where an [out] parameter was wanted).
  HRESULT SetOut(Variant value) const;

  bool operator==(const Variant& other) const;

 private:
  std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t, double, Date, std::string,
               std::vector<std::string>, Variant*>
      value_;
};

namespace detail {
inline HRESULT GetEach(const Variant*) { return S_OK; }
template <typename First, typename... Rest>
HRESULT GetEach(const Variant* args, First& first, Rest&... rest) {
  if (HRESULT hr = args->Get(first); FAILED(hr)) return hr;
  return GetEach(args + 1, rest...);
}
}  // namespace detail

/// Converts each argument into the matching output, in order; DISP_E_BADPARAMCOUNT when
/// the counts differ, else the first conversion's failure.
template <typename... Out>
HRESULT GetArgs(std::span<const Variant> args, Out&... out) {
  if (args.size() != sizeof...(Out)) return DISP_E_BADPARAMCOUNT;
  return detail::GetEach(args.data(), out...);
}

}  // namespace platform
