// Alarm bundles: their members as the bundle editor lists them, and the saving and
// deleting of a bundle, each one transaction followed by the change stamp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// One member alarm with the place it stands in the catalogue.
struct BundleMember {
  long long alarmId = 0;
  std::string name;
  std::string categoryName;
  std::string logName;  ///< the log name of the category's log type
  std::string osName;
};

/// One bundle of AlarmGroups.
struct Bundle {
  long long index = 0;
  std::string name;
};

/// The log name of a log type number given as text ("1" Application .. "6" File
/// Replication Service); empty for any other number or text.
std::string ConvNumToLogType(std::string_view logType);

/// The refusal of a bundle name at Save, or nullopt.
std::optional<std::string> CheckBundleName(std::string_view name);

/// What a bundle save or delete did.
enum class BundleOutcome {
  Done,
  NameTaken,   ///< another bundle has the name (names are unique, letter case ignored)
  BoundToLog,  ///< a bundle watched on a log cannot be deleted
  NotFound,
  Failed,      ///< a database error; nothing changed
};

/// The message for a name that another bundle has.
std::string BundleNameTakenMessage(std::string_view name);

class AlarmBundles {
 public:
  AlarmBundles(platform::ado::Connection& connection, Reghack& registry)
      : connection_(connection), registry_(registry) {}

  /// All bundles by name.
  std::vector<Bundle> List();
  /// The bundle of a name (letter case ignored); nullopt when there is none.
  std::optional<Bundle> Find(std::string_view name);
  /// The members of a bundle whose alarm, category and operating system exist.
  std::vector<BundleMember> Members(long long bundleIndex);
  /// True when the bundle (its index) is watched on a log (AlarmGroupsForLogs); false
  /// when it is not or the links cannot be read (LastError tells which).
  bool IsWatchedOnALog(long long bundleIndex);
  /// The name of the bundle of an index; empty when there is none.
  std::string NameOf(long long bundleIndex);
  /// The alarm of a name under an operating system, as a member would show it.
  std::optional<BundleMember> MemberOf(std::string_view alarmName, std::string_view osName);

  /// Writes a new bundle (index nullopt) or rewrites one, with exactly these members.
  /// *index receives the bundle's index.
  BundleOutcome Save(std::optional<long long> index, std::string_view name, const std::vector<long long>& alarmIds,
                     long long* savedIndex = nullptr);
  /// Deletes a bundle with its memberships and its links as a bundle to ignore; a bundle
  /// watched on a log is refused.
  BundleOutcome Delete(std::string_view name);

  const platform::ado::Error& LastError() const { return error_; }

 private:
  BundleOutcome Fail();

  platform::ado::Connection& connection_;
  Reghack& registry_;
  platform::ado::Error error_;
};

}  // namespace vardel
