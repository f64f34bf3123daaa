// A registry value as the system's programs pass it: a text or a 32-bit number.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vardel {

/// Raised when a value to be stored as a 32-bit number is a text that is no number.
class TypeMismatch : public std::runtime_error {
 public:
  explicit TypeMismatch(const std::string& text)
      : std::runtime_error("Type mismatch: \"" + text + "\" is not a number") {}
};

/// Holds what a caller hands to the registry class, or what a read gives back.
class RegValue {
 public:
  RegValue() = default;
  RegValue(std::string text) : value_(std::move(text)) {}
  RegValue(std::string_view text) : value_(std::string(text)) {}
  RegValue(const char* text) : value_(std::string(text ? text : "")) {}
  template <std::integral T>
  RegValue(T number) : value_(static_cast<std::int64_t>(number)) {}

  bool IsNumber() const { return std::holds_alternative<std::int64_t>(value_); }
  /// The text, or the number as its signed 32-bit decimal text.
  std::string Text() const;
  /// The value as a 32-bit number. Numbers 2^31 to 2^32-1 keep their bits. Throws
  /// TypeMismatch for a text that is no whole number or is out of 32-bit range.
  std::int32_t Number() const;

  bool operator==(const RegValue&) const = default;

 private:
  std::variant<std::string, std::int64_t> value_;
};

/// A whole decimal number in text (spaces around it allowed), within
/// -2147483648..4294967295; nullopt otherwise.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);

}  // namespace vardel
