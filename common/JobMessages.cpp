// JobMessage fields and the JobDoneStatement forms.
#include "common/JobMessages.h"

#include <charconv>
#include <vector>

namespace vardel {

namespace {

std::optional<std::int32_t> SignedNumber(std::string_view text) {
  // Numeric fields may carry blanks around them and a leading "+", as a numeric
  // conversion of text allows; anything else makes the job unreadable.
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // Keeps the span from the first to the last non-blank, so " 42 " becomes "42"; a last non-blank
  // always exists because a first one was found.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Emptiness is checked after the call because a lone "+" leaves nothing; end must reach the
  // text's end, so "4x" is refused rather than read as 4, and a value beyond int32 fails through
  // the error code.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rows are picked by IDName and Domain together, each one quoted through SqlQuote.
std::string WhereClause(const JobFields& job) {
  return " WHERE IDName = " + SqlQuote(job.IDName) + " AND [Domain] = " + SqlQuote(job.Domain);
}

}  // namespace

std::string BuildJobMessage(const JobFields& job) {
  std::string text;
  text.append(job.IDName).append("|").append(job.Domain).append("|").append(job.ComputerName);
  text += "|" + std::to_string(job.LogType) + "|" + std::to_string(job.Field5) + "|" + std::to_string(job.Field6);
  return text;
}

std::optional<JobFields> ParseJobMessage(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // Exactly five bars are taken, and whatever follows the fifth is field 6, further bars included,
  // so "a|b|c|1|2|3|4" fails on the number "3|4".
  for (int i = 0; i < 5; ++i) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) return std::nullopt;
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(text.substr(start));
  auto logType = SignedNumber(fields[3]);
  auto field5 = SignedNumber(fields[4]);
  auto field6 = SignedNumber(fields[5]);
  // Only the three numbers are checked; the text fields may be empty.
  if (!logType || !field5 || !field6) return std::nullopt;
  JobFields job;
  job.IDName = fields[0];
  job.Domain = fields[1];
  job.ComputerName = fields[2];
  job.LogType = *logType;
  job.Field5 = *field5;
  job.Field6 = *field6;
  return job;
}

std::string SqlQuote(std::string_view text) {
  std::string quoted = "'";
  // Each single quote is doubled in place, so O'Neil becomes 'O''Neil'.
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

std::string ReleaseStatement(const JobFields& job) {
  return "UPDATE RegisteredServers SET CurrentStatus = 0" + WhereClause(job);
}

std::string PositionStatement(const JobFields& job, std::int32_t recordsRead) {
  // The sum is taken in 64 bits so that a field 5 near the int32 limit cannot overflow; field 5 of
  // 100 after 5 records gives 104.
  std::int64_t last = static_cast<std::int64_t>(job.Field5) + recordsRead - 1;
  return "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = " + std::to_string(last) +
         ", OldestRecord = 1" + WhereClause(job);
}

std::string OrdinalStatement(const JobFields& job, std::int32_t firstRecordRead, std::int32_t recordsRead) {
  // With the first record read at 200 and 3 records read, OldestRecord becomes 202, while
  // LastRecordCount keeps field 5 unchanged.
  std::int64_t oldest = static_cast<std::int64_t>(firstRecordRead) + recordsRead - 1;
  return "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = " + std::to_string(job.Field5) +
         ", OldestRecord = " + std::to_string(oldest) + WhereClause(job);
}

std::string ChannelStatement(const JobFields& job, std::int64_t lastRecordRead) {
  return "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = " + std::to_string(lastRecordRead) +
         ", OldestRecord = 1" + WhereClause(job);
}

std::string ProgressStatement(const JobFields& job, const JobBookmark& bookmark) {
  // No CurrentStatus assignment here: only the two bookmark columns change.
  return "UPDATE RegisteredServers SET LastRecordCount = " + std::to_string(bookmark.LastRecordCount) +
         ", OldestRecord = " + std::to_string(bookmark.OldestRecord) + WhereClause(job);
}

}  // namespace vardel
