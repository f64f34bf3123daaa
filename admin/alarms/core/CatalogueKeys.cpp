// The catalogue's node keys and selection keys.
#include "admin/alarms/core/CatalogueKeys.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace vardel {

namespace {

// Pairs each node kind with the prefix that marks its keys; both key writing (PrefixOf) and key
// reading (NodeKindOf) go through kPrefixes, so a prefix changed here changes both.
struct KindPrefix {
  CatalogueNodeKind kind;
  std::string_view prefix;
};

constexpr std::array<KindPrefix, 4> kPrefixes{{{CatalogueNodeKind::OS, "OS\\"},
                                               {CatalogueNodeKind::LogType, "LOGTYPE\\"},
                                               {CatalogueNodeKind::Category, "ALARMCAT\\"},
                                               {CatalogueNodeKind::Alarm, "ALARM\\"}}};

std::string_view PrefixOf(CatalogueNodeKind kind) {
  for (const KindPrefix& entry : kPrefixes)
    if (entry.kind == kind) return entry.prefix;
  // Only a kind missing from the table, such as None, reaches here and gets an empty prefix.
  return {};
}

std::string Joined(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }

/// Field n (from 0) of a key split at its backslashes; empty past the last.
std::string_view Field(std::string_view key, int n) {
  // Skips n fields by dropping everything up to each backslash: Field("ALARMCAT\4\Logons_4", 2)
  // drops "ALARMCAT\" and "4\" and returns "Logons_4", while n = 3 finds no further backslash and
  // returns empty.
  for (; n > 0; --n) {
    const std::size_t slash = key.find('\\');
    if (slash == std::string_view::npos) return {};
    key.remove_prefix(slash + 1);
  }
  return key.substr(0, key.find('\\'));
}

// "GROUP_" and "GROUP\" differ only in their sixth character, which is what tells bundle rows from
// member rows.
constexpr std::string_view kBundlePrefix = "GROUP_";
constexpr std::string_view kMemberPrefix = "GROUP\\";

}  // namespace

std::string OSNodeKey(std::string_view os) { return std::string(PrefixOf(CatalogueNodeKind::OS)) + std::string(os); }

std::string LogTypeNodeKey(std::string_view os, std::string_view logType) {
  return std::string(PrefixOf(CatalogueNodeKind::LogType)) + Joined(os, logType);
}

std::string CategoryNodeKey(std::string_view os, std::string_view categoryIndex) {
  return std::string(PrefixOf(CatalogueNodeKind::Category)) + Joined(os, categoryIndex);
}

std::string CategoryNodeKeyOfIndex(std::string_view categoryIndex) {
  // The OS is what follows the last underscore, so "Logons_A_4" gives "ALARMCAT\4\Logons_A_4"; an
  // index without an underscore leaves the OS field empty, as in "ALARMCAT\\Logons".
  const std::size_t underscore = categoryIndex.rfind('_');
  const std::string_view os =
      underscore == std::string_view::npos ? std::string_view() : categoryIndex.substr(underscore + 1);
  return CategoryNodeKey(os, categoryIndex);
}

std::string AlarmNodeKey(std::string_view os, std::string_view categoryIndex, std::string_view name) {
  const std::string prefix(PrefixOf(CatalogueNodeKind::Alarm));
  // With a category this gives "ALARM\4\Logons_4\Failed Logon"; without one, "ALARM\4\Failed
  // Logon".
  return categoryIndex.empty() ? prefix + Joined(os, name) : prefix + Joined(Joined(os, categoryIndex), name);
}

// The placeholder extends its node's key, so NodeKindOf and NodeOS read "OS\4\DUMMYNODE" as an OS
// key with OS "4".
std::string DummyNodeKey(std::string_view key) { return Joined(key, "DUMMYNODE"); }

std::string RapidAlarmRowKey(std::string_view categoryKey, std::string_view name) {
  return Joined(categoryKey, name);
}

CatalogueNodeKind NodeKindOf(std::string_view key) {
  // The first prefix the key starts with decides; a key with none of them, such as a selection
  // key, is None.
  for (const KindPrefix& entry : kPrefixes)
    if (key.starts_with(entry.prefix)) return entry.kind;
  return CatalogueNodeKind::None;
}

std::string NodeOS(std::string_view key) {
  return NodeKindOf(key) == CatalogueNodeKind::None ? std::string() : std::string(Field(key, 1));
}

// A rapid list row such as "ALARMCAT\4\Logons_4\Failed Logon" starts with the category prefix, so
// field 2 still yields "Logons_4".
std::string NodeIndex(std::string_view key) {
  const CatalogueNodeKind kind = NodeKindOf(key);
  if (kind != CatalogueNodeKind::LogType && kind != CatalogueNodeKind::Category) return {};
  return std::string(Field(key, 2));
}

std::string_view NodeHint(CatalogueNodeKind kind) {
  switch (kind) {
    case CatalogueNodeKind::OS:
      return "Double click an OS to view log types.";
    case CatalogueNodeKind::LogType:
      return "Double click a log type to view alarm categories.";
    case CatalogueNodeKind::Category:
      return "Expand to view alarms, or click 'Edit' to change category name";
    default:
      return {};
  }
}

std::string SingleSelectionKey(int serial, std::string_view categoryIndex) {
  char digits[16];
  // %04d pads to at least four digits, so serial 7 with "Logons_4" gives "0007_Logons_4"; a larger
  // serial is written whole.
  std::snprintf(digits, sizeof digits, "%04d_", serial);
  return digits + std::string(categoryIndex);
}

std::string BundleSelectionKey(long long bundleIndex, std::string_view name, SelectionKeyStyle style) {
  // Index 12 and "Servers" give "GROUP_12_Servers" in export style and "GROUP_12" for log editing.
  std::string key = std::string(kBundlePrefix) + std::to_string(bundleIndex);
  if (style == SelectionKeyStyle::Export) key += "_" + std::string(name);
  return key;
}

std::string BundleMemberKey(std::string_view bundleName, std::string_view alarmId, SelectionKeyStyle style) {
  const std::string member = std::string(kMemberPrefix) + std::string(bundleName);
  // Bundle "Lockouts" and AlarmID "42" give "GROUP\Lockouts\42" in export style and
  // "GROUP\Lockouts_42" for log editing.
  return style == SelectionKeyStyle::Export ? Joined(member, alarmId) : member + "_" + std::string(alarmId);
}

std::string BundleListRowKey(std::string_view bundleIndex) {
  return std::string(kMemberPrefix) + std::string(bundleIndex);
}

bool IsBundleSelectionKey(std::string_view key) { return key.starts_with(kBundlePrefix); }

bool IsBundleMemberKey(std::string_view key) { return key.starts_with(kMemberPrefix); }

std::string BundleIndexOfSelectionKey(std::string_view key) {
  if (!IsBundleSelectionKey(key)) return {};
  key.remove_prefix(kBundlePrefix.size());
  // The index ends at the first underscore after the prefix, so "GROUP_12_Servers" and "GROUP_12"
  // both give "12".
  return std::string(key.substr(0, key.find('_')));
}

std::string CategoryIndexOfSelectionKey(std::string_view key) {
  // The first underscore ends the serial, so underscores inside the category index are kept:
  // "0007_Logons_4" gives "Logons_4".
  const std::size_t underscore = key.find('_');
  return underscore == std::string_view::npos ? std::string() : std::string(key.substr(underscore + 1));
}

std::optional<long long> AlarmIdOfMemberKey(std::string_view key) {
  // The tail is what follows the last backslash; with none, npos plus one wraps to zero and the
  // whole key is parsed.
  const std::string_view tail = key.substr(key.rfind('\\') + 1);
  long long alarmId = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), alarmId);
  // A failed parse and trailing characters both reject the tail, so "GROUP\Lockouts\42x" and the
  // log edit style "GROUP\Lockouts_42" give nullopt.
  if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
  return alarmId;
}

}  // namespace vardel
