// The job-done statements the scanning engines send back (common/JobMessages.h writes
// them), read as data: only the exact forms the engines write are understood, and the
// service applies them with its own parameterised statement, so no text from a mailslot
// ever runs as SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardel {

struct JobDone {
  std::string IDName;
  std::string Domain;
  /// Absent in the release form, which frees the row and leaves its bookmark.
  std::optional<std::int64_t> LastRecordCount;
  std::optional<std::int64_t> OldestRecord;
  /// The job has ended and its row is free; false for the progress of a job that goes on.
  bool Frees = true;
};

/// Reads "UPDATE RegisteredServers SET CurrentStatus = 0[, LastRecordCount = <n>,
/// OldestRecord = <n>] WHERE IDName = '<text>' AND [Domain] = '<text>'", or the progress
/// of a job "UPDATE RegisteredServers SET LastRecordCount = <n>, OldestRecord = <n> WHERE
/// ..." (keywords in any case, texts quoted with inner quotes doubled). nullopt for any
/// other text.
std::optional<JobDone> ParseJobDoneStatement(std::string_view text);

/// The statement the service runs for a job-done, with ? for IDName, Domain and (in
/// the bookmark forms) the two numbers before them.
std::string_view JobDoneUpdateSql(const JobDone& done);

}  // namespace vardel
