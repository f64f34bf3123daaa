// The two texts of a scan job as they are written: the JobMessage the service sends a
// scanning engine, and the JobDoneStatement the engine sends back to give the log's row
// its new bookmark (common/JobDoneStatement.h reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardel {

/// The six fields of a JobMessage "IDName|Domain|ComputerName|log type|field 5|field 6".
struct JobFields {
  std::string IDName;
  std::string Domain;
  std::string ComputerName;
  std::int32_t LogType = 0;
  std::int32_t Field5 = 0;
  std::int32_t Field6 = 0;
};

/// "IDName|Domain|ComputerName|log type|field 5|field 6", the numbers in decimal.
std::string BuildJobMessage(const JobFields& job);

/// Splits at the first five "|" (field 6 is the rest of the text, untrimmed). nullopt
/// when fewer than five "|" are present or field 4, 5 or 6 is no signed 32-bit number.
std::optional<JobFields> ParseJobMessage(std::string_view text);

/// The engines' SQL literal of a text: between single quotes, inner quotes doubled; an
/// empty text gives two quotes (never NULL).
std::string SqlQuote(std::string_view text);

/// "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = ... AND [Domain] = ...":
/// frees the row and leaves its bookmark.
std::string ReleaseStatement(const JobFields& job);
/// Record-count classic logs and channel logs after n > 0 records: LastRecordCount =
/// field 5 + n - 1, OldestRecord = 1.
std::string PositionStatement(const JobFields& job, std::int32_t recordsRead);
/// Ordinal classic logs after n > 0 records: LastRecordCount = field 5, OldestRecord =
/// the first record number read + n - 1.
std::string OrdinalStatement(const JobFields& job, std::int32_t firstRecordRead, std::int32_t recordsRead);
/// Channel logs after n > 0 records: LastRecordCount = the number of the last record read,
/// OldestRecord = 1.
std::string ChannelStatement(const JobFields& job, std::int64_t lastRecordRead);

/// Where the bookmark of a job's log stands after some of its records.
struct JobBookmark {
  std::int64_t LastRecordCount = 0;
  std::int64_t OldestRecord = 0;
};
/// "UPDATE RegisteredServers SET LastRecordCount = ..., OldestRecord = ... WHERE ...":
/// the bookmark after a record whose alarms have been queued, sent while the job goes on
/// (the row stays with its job), so that an engine that ends in the middle of a job has
/// its queued alarms counted as read.
std::string ProgressStatement(const JobFields& job, const JobBookmark& bookmark);

}  // namespace vardel
