// Reading the basic event choices and matching them against alarm rows.
#include "admin/rapid/core/BasicChoices.h"

#include <charconv>
#include <cstdint>
#include <fstream>

#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/core/modMain.h"

namespace vardel {
namespace {

// Every separator splits: "a,,b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The leading number of text, 0 when it does not begin with one.
std::int64_t Number(const std::string& text) {
  std::int64_t n = 0;
  // from_chars skips no spaces and takes no "+": "12ab" gives 12, while " 12", "x" and a value too
  // large for 64 bits all leave 0.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// The ID of the choice that the row's event ID equals, character for character.
const std::string* MatchedId(const BasicChoice& choice, const AlarmRowView& row, std::vector<std::string>& ids) {
  // The parts live in the caller's ids so the returned pointer stays valid; the match is exact, so
  // " 7" does not match "7".
  ids = Split(choice.eventIds, ',');
  for (const std::string& id : ids)
    if (id == row.eventId) return &id;
  return nullptr;
}

}  // namespace

std::filesystem::path BasicChoicesPath() { return ProgramFolder() / "rapidconfigbasic.dat"; }

// A missing file yields no choices. A trailing CR is dropped, blank lines are skipped, short lines
// get empty fields up to three, and fields past the third are dropped.
std::vector<BasicChoice> LoadBasicChoices(const std::filesystem::path& path) {
  std::vector<BasicChoice> choices;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = Split(line, '|');
    fields.resize(std::max<std::size_t>(fields.size(), 3));
    choices.push_back({fields[0], fields[1], fields[2]});
  }
  return choices;
}

bool SecurityRuleSelects(const BasicChoice& choice, const AlarmRowView& row, bool ticking) {
  if (!row.isAlarm) return false;
  const std::int64_t type = Number(choice.typeOfEvent), mask = Number(row.typeMask);
  // The row's mask must hold every bit of the type: with mask 6, type 2 passes since 6|2 is 6, and
  // type 1 fails since 6|1 is 7.
  if ((mask | type) != mask) return false;
  std::vector<std::string> ids;
  if (!MatchedId(choice, row, ids)) return false;
  const std::string os = NodeOS(row.key);
  // When ticking, only rows whose NodeOS is "2" or "3" are selected.
  return !ticking || os == "2" || os == "3";
}

bool OtherRuleSelects(const BasicChoice& choice, const AlarmRowView& row) {
  if (!row.isAlarm) return false;
  const std::int64_t type = Number(choice.typeOfEvent);
  // Unlike the security rule, the mask must equal the type exactly.
  if (Number(row.typeMask) != type) return false;
  std::vector<std::string> ids;
  const std::string* id = MatchedId(choice, row, ids);
  if (!id) return false;
  // With type 2 or 4, an ID of "-1" matches only the row whose text is "All Warnings" or "All
  // Errors" respectively.
  if (*id == "-1" && type == 2) return row.text == "All Warnings";
  if (*id == "-1" && type == 4) return row.text == "All Errors";
  return true;
}

}  // namespace vardel
