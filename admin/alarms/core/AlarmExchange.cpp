// The alarm export file's writer and reader.
#include "admin/alarms/core/AlarmExchange.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "config/Stamps.h"
#include "platform/ado/Recordset.h"
#include "platform/profile/Profile.h"

namespace vardel {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

namespace {

// Prefix that marks a field as escaped. A field without it is stored and read back exactly as
// written.
constexpr std::string_view kMark = "<ESC>";

// One character and the token that stands for it inside an escaped field.
struct Token {
  char character;
  std::string_view token;
};
// '<' is tokenized as well, so no literal '<' is left in an escaped body and each token read back
// is unambiguous. The other five are separators or characters the profile format would lose or
// trim.
constexpr Token kTokens[] = {{'<', "<LT>"}, {'|', "<PIPE>"}, {'\r', "<CR>"}, {'\n', "<LF>"},
                             {' ', "<SP>"}, {'\t', "<HT>"}};

// The blanks SectionEntries trims around a key and a value, and which EscapeExportField therefore
// protects at a field's ends.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// The entries of a section, read whole: key (in lower case) to value. The profile
/// reading of single values stops at 509 characters and at 4095 for a section's keys;
/// an export file must come back whole, whatever its length.
std::map<std::string, std::string> SectionEntries(const PrivateProfile& file, std::string_view section) {
  // Without the file's size the section cannot be sized, so an unreadable file yields no entries
  // at all.
  std::map<std::string, std::string> entries;
  std::error_code ec;
  const std::filesystem::path path = file.ResolvedPath();
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return entries;
  // File size plus two bytes holds any section whole, including the list's final pair of NULs, so
  // nothing is cut short.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 2, '\0');
  const platform::DWORD length = platform::GetPrivateProfileSection(
      std::string(section).c_str(), buffer.data(), static_cast<platform::DWORD>(buffer.size()), path);
  // The section comes back as NUL-terminated "key=value" lines. The returned length counts up to,
  // but not past, the last line's terminator.
  for (std::size_t at = 0; at < length;) {
    const std::string_view line(buffer.data() + at);
    at += line.size() + 1;
    const std::size_t eq = line.find('=');
    // A line without '=' (a comment or stray text) is skipped.
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    while (!key.empty() && IsBlank(key.back())) key.pop_back();
    // Keys are lowercased so that lookups by prefix ignore case. The key is trimmed only on the
    // right and the value only on the left, matching the blanks around '='.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    // With a repeated key, emplace keeps the first value and ignores later ones.
    entries.emplace(std::move(key), std::string(value));
  }
  return entries;
}

/// The entries whose key is prefix followed by a number, in the order of the numbers.
std::vector<std::pair<int, std::string>> NumberedEntries(const std::map<std::string, std::string>& entries,
                                                         std::string_view prefix) {
  // The prefix is lowercased to match the keys SectionEntries stores. For example, "AlarmInfo"
  // matches "alarminfo12" as number 12.
  std::string lower(prefix);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& [key, value] : entries)
    if (key.starts_with(lower))
      if (std::optional<int> n = WholeNumber(std::string_view(key).substr(lower.size())); n && *n > 0)
        numbered.emplace_back(*n, value);
  // Numeric order, so "alarminfo10" comes after "alarminfo9" and not after "alarminfo1" as the
  // map's text order would place it.
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return numbered;
}

// Fields joined by '|'. Escaping leaves no raw '|' inside a field, so SplitExportValue recovers
// the same fields.
std::string Join(const std::vector<std::string>& fields) {
  std::string value;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) value += '|';
    value += EscapeExportField(fields[i]);
  }
  return value;
}

platform::ado::Error WriteError(std::string_view what) {
  // The what text names the file or the condition that stopped the export.
  return {platform::ado::E_FAIL, "The export file could not be written (" + std::string(what) + ").", "Vardel", 0};
}

/// Writes the sections in the order of the nodes into a file of its own.
class ExportWriter {
 public:
  // Each section's keys are numbered from 1 by its own counter, in the order things are written.
  ExportWriter(Connection& connection, PrivateProfile& file) : connection_(connection), file_(file) {}

  bool Bundle(const std::string& name) {
    // The bundle's number is kept by name so that later Member calls can refer to it. A bundle
    // must therefore come before its members.
    if (!Write("AlarmGroups", "GroupName" + std::to_string(++groups_), EscapeExportField(name))) return false;
    bundleNumbers_[name] = groups_;
    return true;
  }

  bool Member(long long alarmId, const std::string& bundleName) {
    // The alarm is written again for each membership, even if already exported, so one alarm in
    // two bundles gets two identical AlarmInfo entries. LoadImportList merges them back.
    std::optional<int> a = Alarm(alarmId);
    if (!a) return false;
    auto b = bundleNumbers_.find(bundleName);
    if (b == bundleNumbers_.end()) {
      error_ = WriteError("a member without its bundle");
      return false;
    }
    // The value is "alarm number|bundle number", both being key numbers within this file and not
    // database IDs.
    return Write("AlarmsInGroups", "GroupingInfo" + std::to_string(++groupings_),
                 std::to_string(*a) + "|" + std::to_string(b->second));
  }

  /// A single alarm, once, unless a member entry holds it already.
  bool Single(long long alarmId) {
    // Singles run after every member. An alarm already written through a bundle is not repeated.
    if (written_.contains(alarmId)) return true;
    return Alarm(alarmId).has_value();
  }

  const platform::ado::Error& Error() const { return error_; }

 private:
  std::optional<int> Alarm(long long alarmId) {
    Recordset rs;
    const Value params[] = {Value(alarmId)};
    if (rs.Open("SELECT * FROM Alarms WHERE AlarmID = ?", connection_, platform::ado::adOpenForwardOnly,
                platform::ado::adLockReadOnly, params) != S_OK) {
      error_ = rs.LastError();
      return std::nullopt;
    }
    if (rs.IsEOF()) {
      error_ = {platform::ado::adErrNoCurrentRecord, "The alarm no longer exists.", "Vardel", 0};
      return std::nullopt;
    }
    // The order of these 13 fields is the file format: EntryValues and LoadImportList read them by
    // position, with index 2 being the category key.
    const std::vector<std::string> fields = {
        rs.Field("Name").Text(),         rs.Field("Description").Text(),
        rs.Field("AlarmCategory").Text(), rs.Field("TypeMask").Text(),
        rs.Field("Source").Text(),       rs.Field("Category").Text(),
        rs.Field("User").Text(),         rs.Field("Computer").Text(),
        rs.Field("EventID").Text(),      rs.Field("EventDescription").Text(),
        rs.Field("MatchEntireDescription").Boolean() ? "True" : "False",
        rs.Field("ThresholdCount").Text(), rs.Field("ThresholdTimeout").Text()};
    // The number is taken before the write. A failed write ends the export anyway, so a gap in the
    // numbering does no harm.
    const int number = ++alarms_;
    if (!Write("Alarms", "AlarmInfo" + std::to_string(number), Join(fields))) return std::nullopt;
    written_.insert(alarmId);
    // The alarm's category goes into the file alongside it, so an importing catalogue that lacks
    // the category can create it.
    if (!Category(fields[2])) return std::nullopt;
    return number;
  }

  bool Category(const std::string& index) {
    // Each category is written once, however many alarms use it.
    if (writtenCategories_.contains(index)) return true;
    Recordset rs;
    const Value params[] = {Value(index)};
    if (rs.Open("SELECT * FROM AlarmCategories WHERE [Index] = ?", connection_, platform::ado::adOpenForwardOnly,
                platform::ado::adLockReadOnly, params) != S_OK) {
      error_ = rs.LastError();
      return false;
    }
    if (rs.IsEOF()) {
      error_ = {platform::ado::adErrNoCurrentRecord, "The alarm's category " + index + " does not exist.", "Vardel", 0};
      return false;
    }
    // Four fields: index, name, OS index and log type index, the shape LoadImportList requires.
    const std::vector<std::string> fields = {index, rs.Field("Name").Text(), rs.Field("OS").Text(),
                                             rs.Field("LogType").Text()};
    if (!Write("AlarmCategories", "CategoryInfo" + std::to_string(++categories_), Join(fields))) return false;
    writtenCategories_.insert(index);
    return true;
  }

  bool Write(std::string_view section, const std::string& key, const std::string& value) {
    if (file_.WriteString(section, key, value)) return true;
    // Any failed write reports the target file's name.
    error_ = WriteError(file_.INIFileName);
    return false;
  }

  Connection& connection_;
  PrivateProfile& file_;
  int alarms_ = 0, categories_ = 0, groups_ = 0, groupings_ = 0;
  std::map<std::string, int> bundleNumbers_;
  std::set<long long> written_;
  std::set<std::string> writtenCategories_;
  platform::ado::Error error_;
};

// An empty result stands for every failure, whether no index, a query error or no row. The caller
// treats empty as unknown. Each query aliases its column as N.
std::string LookupName(Connection& connection, const char* sql, std::optional<int> index) {
  if (!index) return {};
  Recordset rs;
  const Value params[] = {Value(*index)};
  if (rs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK ||
      rs.IsEOF())
    return {};
  return rs.Field("N").Text();
}

}  // namespace

std::string EscapeExportField(std::string_view text) {
  // Blanks at either end would be lost: the profile functions trim values.
  const bool edgeBlank = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
  // Text that begins with the mark itself is escaped too. "<ESC>x" becomes "<ESC><LT>ESC>x", so it
  // reads back as the literal text.
  if (text.find_first_of("|\r\n") == std::string_view::npos && !text.starts_with(kMark) && !edgeBlank)
    return std::string(text);
  std::string field(kMark);
  for (char c : text) {
    auto token = std::find_if(std::begin(kTokens), std::end(kTokens), [c](const Token& t) { return t.character == c; });
    if (token != std::end(kTokens))
      field += token->token;
    else
      field += c;
  }
  return field;
}

std::string UnescapeExportField(std::string_view field) {
  // A field without the mark is returned exactly as stored.
  if (!field.starts_with(kMark)) return std::string(field);
  field.remove_prefix(kMark.size());
  std::string text;
  while (!field.empty()) {
    // At each position a token is tried first; if none matches, one character is copied as is.
    auto token = std::find_if(std::begin(kTokens), std::end(kTokens),
                              [field](const Token& t) { return field.starts_with(t.token); });
    if (token != std::end(kTokens)) {
      text += token->character;
      field.remove_prefix(token->token.size());
    } else {
      text += field.front();
      field.remove_prefix(1);
    }
  }
  return text;
}

// The result always holds at least one field. An empty value gives one empty field, and "a||b"
// gives three.
std::vector<std::string> SplitExportValue(std::string_view value) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t bar = value.find('|');
    fields.push_back(UnescapeExportField(value.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    value.remove_prefix(bar + 1);
  }
  return fields;
}

bool WriteExportFile(Connection& connection, PrivateProfile& file, const std::vector<ExportNode>& nodes,
                     platform::ado::Error* failure) {
  ExportWriter writer(connection, file);
  // Singles are only resolved here and written after all nodes, so they can be skipped when a
  // bundle member already holds them.
  std::vector<long long> pending;
  auto fail = [&] {
    if (failure) *failure = writer.Error();
    return false;
  };
  for (const ExportNode& node : nodes) {
    switch (node.kind) {
      case ExportNode::Kind::Bundle:
        if (!writer.Bundle(node.name)) return fail();
        break;
      case ExportNode::Kind::Member:
        if (!writer.Member(node.alarmId, node.bundleName)) return fail();
        break;
      case ExportNode::Kind::Single: {
        // A single is known by its name and category and resolved to its AlarmID now. An alarm
        // deleted meanwhile fails the export.
        std::optional<std::int32_t> id = AlarmIdOf(connection, node.name, node.categoryIndex);
        if (!id) {
          if (failure) *failure = {platform::ado::adErrNoCurrentRecord, "The alarm " + node.name + " no longer exists.",
                                   "Vardel", 0};
          return false;
        }
        pending.push_back(*id);
        break;
      }
    }
  }
  // If this fails partway, the caller discards the partly written file.
  for (long long id : pending)
    if (!writer.Single(id)) return fail();
  return true;
}

std::string EventTypeMaskText(int mask) {
  static constexpr std::pair<int, std::string_view> kNames[] = {
      {1, "Information, "}, {2, "Warning, "}, {4, "Error, "}, {8, "Failure Audit, "}, {16, "Success Audit, "}};
  std::string text;
  for (auto [bit, name] : kNames)
    if (mask & bit) text += name;
  // Drops the trailing ", ". A mask with none of the bits yields an empty text.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

std::string OverwriteQuestion(std::string_view name) {
  return "The Alarm: " + std::string(name) + " already exists in the database. Do you wish to overwrite?";
}

ImportList LoadImportList(Connection& connection, PrivateProfile& file) {
  ImportList list;
  // For an index listed twice, the lowest-numbered entry with exactly four fields wins.
  for (const auto& [n, value] : NumberedEntries(SectionEntries(file, "AlarmCategories"), "CategoryInfo")) {
    std::vector<std::string> fields = SplitExportValue(value);
    if (fields.size() == 4 && !list.categories.contains(fields[0])) list.categories[fields[0]] = fields;
  }
  std::map<int, std::string> groups;
  // Bundle names keyed by their number in the file, which GroupingInfo values refer to.
  for (const auto& [g, value] : NumberedEntries(SectionEntries(file, "AlarmGroups"), "GroupName"))
    groups[g] = UnescapeExportField(value);
  std::multimap<int, std::string> bundlesOf;
  for (const auto& [k, value] : NumberedEntries(SectionEntries(file, "AlarmsInGroups"), "GroupingInfo")) {
    std::vector<std::string> numbers = SplitExportValue(value);
    std::optional<int> a = numbers.size() == 2 ? WholeNumber(numbers[0]) : std::nullopt;
    std::optional<int> b = numbers.size() == 2 ? WholeNumber(numbers[1]) : std::nullopt;
    // A grouping whose bundle number names no GroupName entry, or whose numbers cannot be read, is
    // dropped.
    if (a && b && groups.contains(*b)) bundlesOf.emplace(*a, groups[*b]);
  }
  for (const auto& [i, value] : NumberedEntries(SectionEntries(file, "Alarms"), "AlarmInfo")) {
    ImportEntry entry;
    entry.value = value;
    // SplitExportValue always returns at least one field, so fields[0] below exists even for a
    // damaged entry.
    entry.fields = SplitExportValue(value);
    // An entry that cannot be offered is named and passed over; the others are offered.
    const std::string which = "AlarmInfo" + std::to_string(i) +
                              (entry.fields[0].empty() ? std::string() : " (" + entry.fields[0] + ")");
    // Only entries with exactly 13 fields and a name are offered.
    if (entry.fields.size() != 13 || entry.fields[0].empty()) {
      list.unreadable.push_back(which + ": it does not hold the 13 fields of an alarm.");
      continue;
    }
    auto [first, last] = bundlesOf.equal_range(i);
    for (auto it = first; it != last; ++it) entry.bundles.push_back(it->second);
    // An entry byte-identical to one already listed is the same alarm exported once per bundle.
    // Its bundles are merged into the first, without repeats.
    auto same = std::find_if(list.entries.begin(), list.entries.end(),
                             [&](const ImportEntry& e) { return e.value == entry.value; });
    if (same != list.entries.end()) {
      for (const std::string& bundle : entry.bundles)
        if (std::find(same->bundles.begin(), same->bundles.end(), bundle) == same->bundles.end())
          same->bundles.push_back(bundle);
      continue;
    }
    // The place comes from the file's category, else from the catalogue's own.
    std::vector<std::string> category;
    // For example, an entry with category "Disk_2" takes the file's CategoryInfo for "Disk_2" if
    // there is one; otherwise it takes the catalogue's row.
    if (auto c = list.categories.find(entry.fields[2]); c != list.categories.end()) {
      category = c->second;
    } else {
      Recordset rs;
      const Value params[] = {Value(entry.fields[2])};
      if (rs.Open("SELECT * FROM AlarmCategories WHERE [Index] = ?", connection, platform::ado::adOpenForwardOnly,
                  platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF()) {
        list.unreadable.push_back(which + ": neither the file nor the catalogue describes its category " +
                                  entry.fields[2] + ".");
        continue;
      }
      category = {entry.fields[2], rs.Field("Name").Text(), rs.Field("OS").Text(), rs.Field("LogType").Text()};
    }
    entry.categoryName = category[1];
    // Names are looked up by index in this catalogue. An index the catalogue lacks leaves the name
    // empty and the entry unreadable.
    entry.logTypeName = LookupName(connection, "SELECT Name AS N FROM LogTypes WHERE [Index] = ?", WholeNumber(category[3]));
    entry.osName = LookupName(connection, "SELECT OSName AS N FROM OSTypes WHERE [Index] = ?", WholeNumber(category[2]));
    if (entry.logTypeName.empty() || entry.osName.empty()) {
      list.unreadable.push_back(which + ": its category " + entry.fields[2] +
                                " names no known operating system or log type.");
      continue;
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

std::optional<std::string> ImportListMessage(const ImportList& list, std::string_view path) {
  // Nothing at all to offer or report is its own message. Offerable entries with no unreadable
  // ones need no message.
  if (list.entries.empty() && list.unreadable.empty())
    return "The file " + std::string(path) + " holds no alarms to import.";
  if (list.unreadable.empty()) return std::nullopt;
  std::string text = "These entries of the file " + std::string(path) + " cannot be imported and are not listed:";
  for (const std::string& line : list.unreadable) text += "\n" + line;
  return text;
}

bool ExportAlarms(Connection& connection, std::string_view path, const std::vector<ExportNode>& nodes,
                  platform::ado::Error* failure) {
  // The chosen file is written whole or not at all: the entries go into a file beside
  // it, which takes its place once every entry is written.
  PrivateProfile target;
  target.INIFileName = std::string(path);
  // The file is written as "<path>.part" and renamed over the chosen path only when complete.
  const std::filesystem::path final = target.ResolvedPath();
  std::filesystem::path part = final;
  part += ".part";
  std::error_code ec;
  // A stale part file from an earlier attempt is removed first, so the writer starts from an empty
  // file.
  std::filesystem::remove(part, ec);
  PrivateProfile file;
  file.INIFileName = part.string();
  if (!file.CreateINIFile()) {
    if (failure) *failure = WriteError(part.string());
    return false;
  }
  if (!WriteExportFile(connection, file, nodes, failure)) {
    // On a failed write the part file is deleted and the chosen file is left as it was.
    std::filesystem::remove(part, ec);
    return false;
  }
  // The file at the chosen path is replaced only here, once every entry is written.
  std::filesystem::rename(part, final, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    if (failure) *failure = WriteError(final.string());
    return false;
  }
  return true;
}

namespace {

/// The alarm of a name under the operating system of a category Index (its last
/// character); nullopt when there is none.
std::optional<std::int32_t> AlarmIdForOS(Connection& connection, std::string_view name, std::string_view categoryIndex) {
  // With an empty index there is no OS digit to take, so the lookup is skipped.
  if (categoryIndex.empty()) return std::nullopt;
  Recordset rs;
  // The last character of a category key is its one-digit OS index. The query compares it with the
  // last character of each stored AlarmCategory, matching any category of the same OS.
  const Value params[] = {Value(name), Value(categoryIndex.substr(categoryIndex.size() - 1))};
  if (rs.Open("SELECT AlarmID FROM Alarms WHERE Name = ? AND substr(AlarmCategory, -1) = ?", connection,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  return static_cast<std::int32_t>(rs.Field("AlarmID").Integer());
}

}  // namespace

bool AlarmImporter::Fail(platform::ado::Error error) {
  // A given error is kept unless its number is S_OK, in which case the connection's own last error
  // is reported. Every transaction step returns through here, so each failure undoes the whole
  // import.
  error_ = error.number != S_OK ? std::move(error) : connection_.LastError();
  (void)connection_.RollbackTrans();
  return false;
}

namespace {

/// An entry's column values, numbers read as numbers; nullopt when a field is missing
/// or no number where one is needed.
std::optional<std::vector<Value>> EntryValues(const std::vector<std::string>& f) {
  // Values in the column order of the INSERT and UPDATE statements in Import.
  if (f.size() != 13) return std::nullopt;
  // Empty texts are stored as NULL, meaning "no criterion". Name and category key are always bound
  // as text.
  auto text = [](const std::string& s) { return s.empty() ? Value::Null() : Value(s); };
  std::optional<int> mask = WholeNumber(f[3]), eventId = WholeNumber(f[8]), count = WholeNumber(f[11]),
                     timeout = WholeNumber(f[12]);
  // The truth field must be exactly "True" or "False", as ExportWriter writes it.
  if (!mask || !eventId || !count || !timeout || (f[10] != "True" && f[10] != "False")) return std::nullopt;
  return std::vector<Value>{Value(f[0]),    text(f[1]), Value(f[2]), Value(*mask),         text(f[4]),
                            text(f[5]),     text(f[6]), text(f[7]),  Value(*eventId),      text(f[9]),
                            Value(f[10] == "True"),     Value(*count), Value(*timeout)};
}

}  // namespace

bool AlarmImporter::Import(const std::vector<ImportEntry>& entries, const ImportList& list,
                           const std::function<bool(const std::string& name)>& overwrite) {
  // The error is cleared so that LastError reports only this call.
  error_ = {};
  // Every question is asked and every entry checked before anything is written.
  struct Planned {
    const ImportEntry* entry;
    std::vector<Value> values;
    std::optional<long long> existing;
  };
  std::vector<Planned> plan;
  for (const ImportEntry& entry : entries) {
    std::optional<std::vector<Value>> values = EntryValues(entry.fields);
    // One damaged entry refuses the whole import before any question is asked or anything is
    // written.
    if (!values) {
      error_ = {platform::ado::adErrDataConversion,
                "The entry of the alarm " + (entry.fields.empty() ? std::string() : entry.fields[0]) +
                    " is damaged: a number or a truth value cannot be read.",
                "Vardel", 0};
      return false;
    }
    // A name is unique per operating system: an alarm of that name in another category
    // of the same system is the one the entry stands for.
    std::optional<std::int32_t> existing = AlarmIdForOS(connection_, entry.fields[0], entry.fields[2]);
    // The overwrite question is asked only for a name that already stands under the OS. A "no"
    // drops that entry alone.
    if (existing && !overwrite(entry.fields[0])) continue;
    plan.push_back({&entry, std::move(*values), existing});
  }
  // All planned writes go into one transaction, so the catalogue takes every planned entry or
  // none.
  if (connection_.BeginTrans() != S_OK) {
    error_ = connection_.LastError();
    return false;
  }
  for (Planned& p : plan) {
    const std::vector<std::string>& f = p.entry->fields;
    if (p.existing) {
      // AlarmID is appended as the fourteenth parameter, for the WHERE clause. The update also
      // moves the alarm into the entry's category.
      p.values.emplace_back(*p.existing);
      if (connection_.Execute("UPDATE Alarms SET [Name] = ?, [Description] = ?, AlarmCategory = ?, TypeMask = ?, "
                              "[Source] = ?, [Category] = ?, [User] = ?, [Computer] = ?, EventID = ?, "
                              "EventDescription = ?, MatchEntireDescription = ?, ThresholdCount = ?, "
                              "ThresholdTimeout = ? WHERE AlarmID = ?",
                              p.values) != S_OK)
        return Fail();
    } else if (connection_.Execute("INSERT INTO Alarms ([Name], [Description], AlarmCategory, TypeMask, [Source], "
                                   "[Category], [User], [Computer], EventID, EventDescription, "
                                   "MatchEntireDescription, ThresholdCount, ThresholdTimeout) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   p.values) != S_OK) {
      return Fail();
    }
    // The category, unless the catalogue has it already.
    {
      Recordset rs;
      const Value index[] = {Value(f[2])};
      if (rs.Open("SELECT [Index] FROM AlarmCategories WHERE [Index] = ?", connection_,
                  platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, index) != S_OK)
        return Fail(rs.LastError());
      // A missing category is created from the file's description. Entries whose category came
      // from the catalogue at load time find it here already.
      if (rs.IsEOF()) {
        auto c = list.categories.find(f[2]);
        std::optional<int> os = c != list.categories.end() ? WholeNumber(c->second[2]) : std::nullopt;
        std::optional<int> logType = c != list.categories.end() ? WholeNumber(c->second[3]) : std::nullopt;
        if (!os || !logType)
          return Fail({platform::ado::adErrDataConversion, "The file does not describe the category " + f[2] + ".",
                       "Vardel", 0});
        const Value category[] = {Value(f[2]), Value(c->second[1]), Value(*os), Value(*logType)};
        if (connection_.Execute("INSERT INTO AlarmCategories ([Index], [Name], OS, LogType) VALUES (?, ?, ?, ?)",
                                category) != S_OK)
          return Fail();
      }
    }
    // The row's AlarmID is read back by name and category, because the INSERT does not return it.
    std::optional<std::int32_t> alarmId = AlarmIdOf(connection_, f[0], f[2]);
    if (!alarmId) return Fail({platform::ado::adErrNoCurrentRecord, "The alarm " + f[0] + " was not written.", "Vardel", 0});
    for (const std::string& bundleName : p.entry->bundles) {
      Recordset rs;
      const Value name[] = {Value(bundleName)};
      if (rs.Open("SELECT [Index] FROM AlarmGroups WHERE Name = ?", connection_, platform::ado::adOpenForwardOnly,
                  platform::ado::adLockReadOnly, name) != S_OK)
        return Fail(rs.LastError());
      // A bundle missing from the catalogue is created. It is then queried again, since the new
      // Index is known only after the insert.
      if (rs.IsEOF()) {
        // The recordset is closed before it is reopened for the second query.
        rs.Close();
        if (connection_.Execute("INSERT INTO AlarmGroups (Name) VALUES (?)", name) != S_OK) return Fail();
        if (rs.Open("SELECT [Index] FROM AlarmGroups WHERE Name = ?", connection_, platform::ado::adOpenForwardOnly,
                    platform::ado::adLockReadOnly, name) != S_OK || rs.IsEOF())
          return Fail(rs.LastError());
      }
      const Value member[] = {Value(*alarmId), rs.Field("Index")};
      Recordset present;
      if (present.Open("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmID = ? AND AlarmGroupID = ?", connection_,
                       platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, member) != S_OK)
        return Fail(present.LastError());
      // A membership is added only if absent, so importing the same file twice creates no
      // duplicate rows.
      if (present.IsEOF() &&
          connection_.Execute("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (?, ?)", member) != S_OK)
        return Fail();
    }
  }
  // The change stamp is written only after the commit lands, so engines reload only committed
  // data.
  if (connection_.CommitTrans() != S_OK) return Fail();
  StampConfigChange(registry_);
  return true;
}

std::vector<ExportNode> ExportNodesOf(const std::vector<ChosenExportNode>& chosen) {
  std::vector<ExportNode> nodes;
  for (const ChosenExportNode& node : chosen) {
    // Keys that are not a bundle's stand for single alarms, placed by the category key carried in
    // the selection key.
    if (!IsBundleSelectionKey(node.key)) {
      nodes.push_back({ExportNode::Kind::Single, node.text, {}, 0, CategoryIndexOfSelectionKey(node.key)});
      continue;
    }
    // Each bundle is followed directly by its members, the order ExportWriter::Member requires.
    nodes.push_back({ExportNode::Kind::Bundle, node.text, {}, 0, {}});
    for (const ChosenExportNode& member : node.members)
      nodes.push_back(
          {ExportNode::Kind::Member, member.text, node.text, AlarmIdOfMemberKey(member.key).value_or(0), {}});
  }
  return nodes;
}

}  // namespace vardel
