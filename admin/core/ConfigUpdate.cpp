// The one-time configuration database update, all or nothing.
#include "admin/core/ConfigUpdate.h"

#include <fstream>
#include <optional>
#include <vector>

#include "common/EventWriter.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;

namespace {

constexpr std::size_t kShortestLine = 10;

/// The lines of the file as a line-by-line reader gives them: a line end is LF or CR LF,
/// and a file that ends with a line end has no empty last line.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (in.bad()) return std::nullopt;
  return lines;
}

bool Acceptable(const std::string& line) { return line.size() >= kShortestLine && line.starts_with("INSERT"); }

/// step names what failed when no statement is at fault (line empty).
ConfigUpdateOutcome Failure(std::string line, std::string error, std::string_view step = {}) {
  const std::string what = line.empty() ? std::string(step) : "the statement \"" + line + "\" failed";
  EventWriter().WriteEvent("The configuration database update " + std::string(kConfigUpdateFile) +
                               " was not applied: " + what + ": " + error +
                               " The database is unchanged and the file is kept for the next start.",
                           1, std::string(kVardelServiceSource));
  return {ConfigUpdateResult::Failed, std::move(line), std::move(error)};
}

}  // namespace

ConfigUpdateOutcome ApplyConfigUpdate(Connection& connection, const std::filesystem::path& programFolder) {
  {
    Recordset osTypes;
    if (osTypes.Open("SELECT * FROM OSTypes WHERE Index=3", connection) != S_OK)
      return {ConfigUpdateResult::Failed, {}, osTypes.LastError().description};
    if (!osTypes.IsEOF()) return {ConfigUpdateResult::NotNeeded, {}, {}};
  }

  const std::filesystem::path file = programFolder / kConfigUpdateFile;
  auto lines = ReadLines(file);
  if (!lines) return {ConfigUpdateResult::NoFile, {}, {}};
  for (const std::string& line : *lines)
    if (!Acceptable(line)) return {ConfigUpdateResult::Refused, line, {}};

  if (connection.BeginTrans() != S_OK)
    return Failure({}, connection.LastError().description, "the transaction could not begin");
  for (const std::string& line : *lines) {
    if (connection.Execute(line) != S_OK) {
      std::string error = connection.LastError().description;
      (void)connection.RollbackTrans();
      return Failure(line, std::move(error));
    }
  }
  if (connection.CommitTrans() != S_OK) {
    std::string error = connection.LastError().description;
    (void)connection.RollbackTrans();
    return Failure({}, std::move(error), "the transaction could not be committed");
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return {ConfigUpdateResult::Applied, {}, {}};
}

}  // namespace vardel
