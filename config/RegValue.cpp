// Conversions between the two value kinds the registry class handles.
#include "config/RegValue.h"

#include <charconv>

#include "platform/core/Text.h"

namespace vardel {

// std::from_chars accepts no leading '+', so one is removed after trimming. The whole rest must be
// digits, so "12x" or "1.5" give nullopt.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
  text = platform::Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < INT32_MIN || number > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  return number;
}

std::string RegValue::Text() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  // The stored number is cut to 32 bits and shown signed, so 4294967295 reads as "-1".
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::get<std::int64_t>(value_))));
}

// A text goes through ParseWholeNumber; a stored number is accepted within the same range. For
// example, "3000000000" becomes -1294967296 with its bits kept, and "abc" throws TypeMismatch.
std::int32_t RegValue::Number() const {
  std::optional<std::int64_t> number;
  if (const auto* text = std::get_if<std::string>(&value_))
    number = ParseWholeNumber(*text);
  else if (auto n = std::get<std::int64_t>(value_); n >= INT32_MIN && n <= static_cast<std::int64_t>(UINT32_MAX))
    number = n;
  if (!number) throw TypeMismatch(Text());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
}

}  // namespace vardel
