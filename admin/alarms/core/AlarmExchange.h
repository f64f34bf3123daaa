// The alarm export file: writing chosen alarms and bundles into its INI sections, and
// reading it back into the catalogue. Texts holding "|" or line breaks are escaped so
// that they survive the round trip; files without such texts are unchanged by it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PrivateProfile.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// A text as one field of an export value: unchanged unless it holds "|", CR or LF or
/// begins with the escape mark "<ESC>"; then the mark followed by the text with "<"
/// as "<LT>", "|" as "<PIPE>", CR as "<CR>" and LF as "<LF>".
std::string EscapeExportField(std::string_view text);
/// The text of a field written by EscapeExportField.
std::string UnescapeExportField(std::string_view field);
/// A value split at every "|", each field unescaped.
std::vector<std::string> SplitExportValue(std::string_view value);

/// One node of the export list, in list order: a bundle is followed by its members.
struct ExportNode {
  enum class Kind { Bundle, Member, Single } kind = Kind::Single;
  std::string name;           ///< bundle name or alarm name
  std::string bundleName;     ///< Member: the bundle it stands under
  long long alarmId = 0;      ///< Member: the alarm
  std::string categoryIndex;  ///< Single: the alarm's category
};

/// Writes the export file's entries for the nodes into file (numbering after the entries
/// it holds already). False at the first failure; *failure receives it.
bool WriteExportFile(platform::ado::Connection& connection, PrivateProfile& file, const std::vector<ExportNode>& nodes,
                     platform::ado::Error* failure = nullptr);
/// Files larger than this cannot be read back whole.
inline constexpr long long kExportFileLimit = 30000;
/// The warning shown after writing a file larger than kExportFileLimit.
std::string ExportTooLargeMessage();

/// Event type bits as words ("Warning, Error"); empty for a mask without them.
std::string EventTypeMaskText(int mask);

/// One alarm of an export file as the import lists it.
struct ImportEntry {
  std::string value;                ///< the entry as the file holds it
  std::vector<std::string> fields;  ///< its fields, unescaped (13 in a sound entry)
  std::string categoryName, logTypeName, osName;
  std::vector<std::string> bundles;  ///< the bundles the file puts it in
};

/// The alarms of a file and the categories it describes.
struct ImportList {
  std::vector<ImportEntry> entries;
  /// Category Index -> its four fields.
  std::map<std::string, std::vector<std::string>> categories;
};

/// Reads the file's alarms in key order. Loading stops at the first entry that cannot
/// be read or placed; the entries before it stay. A second copy of an entry (an alarm
/// exported in two bundles) adds its bundle to the first copy.
ImportList LoadImportList(platform::ado::Connection& connection, PrivateProfile& file);

/// Writes the chosen entries into the catalogue in one transaction, then stamps the
/// change. overwrite is asked for each alarm that exists already (false skips it). A
/// failure rolls everything back and returns false (LastError tells which).
class AlarmImporter {
 public:
  AlarmImporter(platform::ado::Connection& connection, Reghack& registry)
      : connection_(connection), registry_(registry) {}
  bool Import(const std::vector<ImportEntry>& entries, const ImportList& list,
              const std::function<bool(const std::string& name)>& overwrite);
  const platform::ado::Error& LastError() const { return error_; }

 private:
  bool Fail(platform::ado::Error error = {});

  platform::ado::Connection& connection_;
  Reghack& registry_;
  platform::ado::Error error_;
};

/// "The Alarm: <name> already exists in the database. Do you wish to overwrite?"
std::string OverwriteQuestion(std::string_view name);

}  // namespace vardel
