// Parsing of job-done statements.
#include "common/JobDoneStatement.h"

#include <cctype>
#include <charconv>

#include "platform/core/Text.h"

namespace vardel {

namespace {

// Each method consumes input only on success, so a failed attempt leaves the position for the next
// alternative to try.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Literal(std::string_view expected) {
    if (!platform::StartsWithNoCase(text_, expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  std::optional<std::int64_t> Number() {
    std::size_t length = 0;
    // An optional minus sign comes first; a "-" with no digits after it fails at the length check.
    if (length < text_.size() && text_[length] == '-') ++length;
    std::size_t digits = length;
    while (length < text_.size() && std::isdigit(static_cast<unsigned char>(text_[length]))) ++length;
    // At most 10 digits keeps from_chars within the range of an int64.
    if (length == digits || length - digits > 10) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text_.data(), text_.data() + length, value);
    // The accepted range, -2147483648 to 4294967295, covers both signed and unsigned 32-bit
    // values; "4294967296" has 10 digits but is rejected here.
    if (value > 0xFFFFFFFFLL || value < -0x80000000LL) return std::nullopt;
    text_.remove_prefix(length);
    return value;
  }

  std::optional<std::string> Quoted() {
    if (text_.empty() || text_.front() != '\'') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < text_.size(); ++i) {
      if (text_[i] != '\'') {
        value += text_[i];
        continue;
      }
      // A doubled quote becomes one quote, so 'O''Neil' yields O'Neil; a text with no closing
      // quote returns nullopt and consumes nothing.
      if (i + 1 < text_.size() && text_[i + 1] == '\'') {
        value += '\'';
        ++i;
        continue;
      }
      text_.remove_prefix(i + 1);
      return value;
    }
    return std::nullopt;
  }

  bool AtEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

}  // namespace

std::optional<JobDone> ParseJobDoneStatement(std::string_view text) {
  Reader reader(text);
  JobDone done;
  if (!reader.Literal("UPDATE RegisteredServers SET ")) return std::nullopt;
  // When "CurrentStatus = 0" is absent, nothing is consumed, and the progress form must follow
  // directly with "LastRecordCount = ".
  done.Frees = reader.Literal("CurrentStatus = 0");
  if (done.Frees ? reader.Literal(", LastRecordCount = ") : reader.Literal("LastRecordCount = ")) {
    done.LastRecordCount = reader.Number();
    if (!done.LastRecordCount || !reader.Literal(", OldestRecord = ")) return std::nullopt;
    done.OldestRecord = reader.Number();
    if (!done.OldestRecord) return std::nullopt;
  } else if (!done.Frees) {
    return std::nullopt;
  }
  if (!reader.Literal(" WHERE IDName = ")) return std::nullopt;
  auto idName = reader.Quoted();
  if (!idName || !reader.Literal(" AND [Domain] = ")) return std::nullopt;
  auto domain = reader.Quoted();
  // Any text after the closing quote of the domain rejects the whole statement.
  if (!domain || !reader.AtEnd()) return std::nullopt;
  done.IDName = std::move(*idName);
  done.Domain = std::move(*domain);
  return done;
}

// The form is chosen from Frees and from whether the bookmark is present, and the numbers bind
// before IDName and Domain.
std::string_view JobDoneUpdateSql(const JobDone& done) {
  if (!done.Frees) {
    return "UPDATE RegisteredServers SET LastRecordCount = ?, OldestRecord = ? WHERE IDName = ? AND [Domain] = ?";
  }
  if (done.LastRecordCount) {
    return "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = ?, OldestRecord = ? "
           "WHERE IDName = ? AND [Domain] = ?";
  }
  return "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = ? AND [Domain] = ?";
}

}  // namespace vardel
