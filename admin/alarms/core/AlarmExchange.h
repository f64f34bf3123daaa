// The alarm export file: writing chosen alarms and bundles into its INI sections, and
// reading it back into the catalogue. Texts holding "|" or line breaks, or blanks at an
// end, are escaped so that they survive the round trip; files without such texts are
// unchanged by it.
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

/// A text as one field of an export value: unchanged unless it holds "|", CR or LF,
/// begins or ends with a blank, or begins with the escape mark "<ESC>"; then the mark
/// followed by the text with "<" as "<LT>", "|" as "<PIPE>", CR as "<CR>", LF as
/// "<LF>", a space as "<SP>" and a tab as "<HT>".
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

/// One top-level node of the export dialog's chosen list as the dialog shows it: its
/// selection key (CatalogueKeys.h, export style), its text, and for a bundle its members.
struct ChosenExportNode {
  std::string key;
  std::string text;
  std::vector<ChosenExportNode> members;
};
/// The export list of the chosen nodes, in their order: a bundle followed by its
/// members, a single alarm with its category index. A member key that ends in no
/// AlarmID gives AlarmID 0.
std::vector<ExportNode> ExportNodesOf(const std::vector<ChosenExportNode>& chosen);

/// Writes the export file's entries for the nodes into file (numbering after the entries
/// it holds already). False at the first failure; *failure receives it.
bool WriteExportFile(platform::ado::Connection& connection, PrivateProfile& file, const std::vector<ExportNode>& nodes,
                     platform::ado::Error* failure = nullptr);
/// Writes a new export file at path for the nodes, whole or not at all: a failure
/// leaves whatever stood at path as it was (and no file where there was none).
bool ExportAlarms(platform::ado::Connection& connection, std::string_view path, const std::vector<ExportNode>& nodes,
                  platform::ado::Error* failure = nullptr);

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
  /// The entries that cannot be offered, each named with the reason.
  std::vector<std::string> unreadable;
};

/// Reads the file's alarms in key order, whatever the length of a value or a section.
/// An entry that cannot be read or placed is named in unreadable and passed over; the
/// others are offered. A second copy of an entry (an alarm exported in two bundles)
/// adds its bundle to the first copy.
ImportList LoadImportList(platform::ado::Connection& connection, PrivateProfile& file);

/// What the import tells the user after reading the file at path: that it holds no
/// alarm, or which entries it cannot offer; nullopt when every entry is listed.
std::optional<std::string> ImportListMessage(const ImportList& list, std::string_view path);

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
