// The keys by which the alarm catalogue's trees and lists name their nodes, written and
// read in this one place, and the hint each kind of node shows.
//
// Catalogue nodes: "OS\<os>", "LOGTYPE\<os>\<log type>", "ALARMCAT\<os>\<category index>",
// and for alarms "ALARM\<os>\<category index>\<name>" in a tree that reads as it opens or
// "ALARM\<os>\<name>" in one read whole. A category index is "<category name>_<os>"
// (CategoryIndex). The rapid configuration lists name an alarm row by its category's key, a
// backslash and the alarm's name.
//
// Selection rows: a single alarm "<serial>_<category index>" with a four-digit serial; a
// bundle "GROUP_<index>" (log registration) or "GROUP_<index>_<name>" (export), whose
// members are "GROUP\<bundle name>_<AlarmID>" or "GROUP\<bundle name>\<AlarmID>". The
// lists of bundles name a row "GROUP\<index>", and a drag from them carries that key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardel {

enum class CatalogueNodeKind { None, OS, LogType, Category, Alarm };

std::string OSNodeKey(std::string_view os);
std::string LogTypeNodeKey(std::string_view os, std::string_view logType);
std::string CategoryNodeKey(std::string_view os, std::string_view categoryIndex);
/// The key of the category node of a category index, under the OS the index ends with.
std::string CategoryNodeKeyOfIndex(std::string_view categoryIndex);
/// An alarm node's key; an empty categoryIndex gives the key of a tree read whole.
std::string AlarmNodeKey(std::string_view os, std::string_view categoryIndex, std::string_view name);
/// The key of the placeholder child that gives an unopened node its branch mark.
std::string DummyNodeKey(std::string_view key);
/// A rapid configuration list's alarm row, under its category's row.
std::string RapidAlarmRowKey(std::string_view categoryKey, std::string_view name);

/// The kind a key begins with; a placeholder takes the kind of its node.
CatalogueNodeKind NodeKindOf(std::string_view key);
/// The OS index of a catalogue key; empty for any other key.
std::string NodeOS(std::string_view key);
/// The log type of a log type key, the category index of a category key or of a rapid
/// list's alarm row; empty for other keys.
std::string NodeIndex(std::string_view key);

/// The text shown under the tree for a node of a kind; an alarm shows its own comment.
std::string_view NodeHint(CatalogueNodeKind kind);

enum class SelectionKeyStyle { LogEdit, Export };

std::string SingleSelectionKey(int serial, std::string_view categoryIndex);
std::string BundleSelectionKey(long long bundleIndex, std::string_view name, SelectionKeyStyle style);
std::string BundleMemberKey(std::string_view bundleName, std::string_view alarmId, SelectionKeyStyle style);
std::string BundleListRowKey(std::string_view bundleIndex);

bool IsBundleSelectionKey(std::string_view key);
/// Whether a key names a bundle's member in a selection tree (or a row of a bundle list).
bool IsBundleMemberKey(std::string_view key);
/// The bundle index of a bundle row's key, as written there; empty for any other key.
std::string BundleIndexOfSelectionKey(std::string_view key);
/// The category index of a single alarm's row: what follows its serial (empty without one).
std::string CategoryIndexOfSelectionKey(std::string_view key);
/// The AlarmID of an exported bundle member's key; none when its tail is not a number.
std::optional<long long> AlarmIdOfMemberKey(std::string_view key);

}  // namespace vardel
