// Loading the configuration copies and the per-log views over them.
#include "scanner/ConfigCache.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "config/modConfigDatabase.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"

namespace vardel {

namespace ado = platform::ado;

namespace {

// A database null becomes nullopt, so the matcher can tell an unset criterion from a stored 0. Any
// other value is narrowed to 32 bits.
std::optional<std::int32_t> OptionalNumber(const ado::Value& value) {
  if (value.IsNull()) return std::nullopt;
  return static_cast<std::int32_t>(value.Integer());
}

// Both the log's IDName and its Domain must match, each without regard to case. Selection, bundle
// expansion and notification linking all call this, so they agree on what counts as the same log.
bool SameLog(const std::string& idName, const std::string& domain, std::string_view wantedId,
             std::string_view wantedDomain) {
  return platform::EqualsNoCase(idName, wantedId) && platform::EqualsNoCase(domain, wantedDomain);
}

}  // namespace

// Opens the whole table forward-only and read-only, making up to tableTries_ attempts. The pause
// is slept only between failed attempts, so the defaults of 202 tries give 201 pauses of 100 ms.
// Only the final failure writes message 110 and the table name into result; a success leaves
// result untouched.
bool ConfigCache::OpenTable(ado::Recordset& table, ado::Connection& connection, std::string_view name,
                            LoadResult& result) {
  std::string query = "SELECT * FROM " + std::string(name);
  for (int attempt = 1;; ++attempt) {
    if (table.Open(query, connection, ado::adOpenForwardOnly, ado::adLockReadOnly) == ado::S_OK) return true;
    // attempt starts at 1, so a tries value of 0 or 1 still makes exactly one attempt.
    if (attempt >= tableTries_) break;
    std::this_thread::sleep_for(tablePause_);
  }
  result.Message = 110;
  result.FailedTable = std::string(name);
  return false;
}

ConfigCache::LoadResult ConfigCache::Load(const std::string& path) {
  // When neither provider opens the database, the method returns before touching loaded_ or any
  // copy.
  LoadResult result;
  ado::Connection connection;
  if (connection.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path + ";") != ado::S_OK &&
      !OpenConfigDatabaseJet4(connection, path)) {
    result.Message = 102;
    return result;
  }
  // The && chain stops at the first table that fails and leaves loaded_ false. Copies already
  // replaced stay new, and later ones keep the previous load's rows. AlarmsInGroups must be cached
  // before either ExpandGroups call. Each ExpandGroups call appends to and deduplicates the list
  // that CacheLinks filled just before it.
  bool ok = CacheAlarms(connection, result) && CacheNotifications(connection, result) &&
            CacheLinks(connection, "AlarmsForLogs", alarmsForLogs_, result) &&
            CacheNotificationsForLogs(connection, result) && CacheAlarmsInGroups(connection, result) &&
            CacheLinks(connection, "DenyAlarmsForLogs", denyAlarmsForLogs_, result) &&
            ExpandGroups(connection, "AlarmGroupsForLogs", alarmsForLogs_, result) &&
            ExpandGroups(connection, "DenyAlarmGroupsForLogs", denyAlarmsForLogs_, result);
  // The connection is closed whether or not every table loaded, because the copies hold everything
  // a scan reads.
  connection.Close();
  loaded_ = ok;
  return result;
}

bool ConfigCache::CacheAlarms(ado::Connection& connection, LoadResult& result) {
  // Clearing first means a table that cannot be opened leaves no alarms rather than stale ones.
  alarms_.clear();
  ado::Recordset table;
  if (!OpenTable(table, connection, "Alarms", result)) return false;
  for (; !table.IsEOF(); (void)table.MoveNext()) {
    CachedAlarm alarm;
    alarm.AlarmID = static_cast<std::int32_t>(table.Field("AlarmID").Integer());
    alarm.TypeMask = OptionalNumber(table.Field("TypeMask"));
    alarm.Source = table.Field("Source").Text();
    alarm.Category = table.Field("Category").Text();
    alarm.User = table.Field("User").Text();
    alarm.Computer = table.Field("Computer").Text();
    alarm.EventID = OptionalNumber(table.Field("EventID"));
    alarm.MatchEntireDescription = table.Field("MatchEntireDescription").Boolean();
    alarm.ThresholdCount = OptionalNumber(table.Field("ThresholdCount"));
    alarm.NotificationName = table.Field("NotificationName").Text();
    // Tokens are expanded before PrepareAlarm, so the folded description criteria hold a real tab
    // and line break.
    alarm.Description = ExpandDescriptionTokens(table.Field("EventDescription").Text());
    PrepareAlarm(alarm);
    alarms_.push_back(std::move(alarm));
  }
  // Runs after every row is read, because source slots are shared across the whole list.
  NumberSourceCriteria(alarms_);
  table.Close();
  return true;
}

bool ConfigCache::CacheNotifications(ado::Connection& connection, LoadResult& result) {
  // Names are kept in table order as stored, duplicates included.
  notifications_.clear();
  ado::Recordset table;
  if (!OpenTable(table, connection, "Notifications", result)) return false;
  for (; !table.IsEOF(); (void)table.MoveNext()) notifications_.push_back(table.Field("Name").Text());
  table.Close();
  return true;
}

bool ConfigCache::CacheLinks(ado::Connection& connection, std::string_view name, std::vector<AlarmLink>& copy,
                             LoadResult& result) {
  // Serves both AlarmsForLogs and DenyAlarmsForLogs; the direct links replace the previous copy.
  copy.clear();
  ado::Recordset table;
  if (!OpenTable(table, connection, name, result)) return false;
  for (; !table.IsEOF(); (void)table.MoveNext()) {
    copy.push_back({table.Field("IDName").Text(), table.Field("Domain").Text(),
                    static_cast<std::int32_t>(table.Field("AlarmID").Integer())});
  }
  table.Close();
  return true;
}

bool ConfigCache::CacheNotificationsForLogs(ado::Connection& connection, LoadResult& result) {
  notificationsForLogs_.clear();
  ado::Recordset table;
  if (!OpenTable(table, connection, "NotificationsForLogs", result)) return false;
  for (; !table.IsEOF(); (void)table.MoveNext()) {
    notificationsForLogs_.push_back(
        {table.Field("IDName").Text(), table.Field("Domain").Text(), table.Field("NotificationName").Text()});
  }
  table.Close();
  return true;
}

bool ConfigCache::CacheAlarmsInGroups(ado::Connection& connection, LoadResult& result) {
  alarmsInGroups_.clear();
  ado::Recordset table;
  if (!OpenTable(table, connection, "AlarmsInGroups", result)) return false;
  for (; !table.IsEOF(); (void)table.MoveNext()) {
    alarmsInGroups_.push_back({static_cast<std::int32_t>(table.Field("AlarmID").Integer()),
                               static_cast<std::int32_t>(table.Field("AlarmGroupID").Integer())});
  }
  table.Close();
  return true;
}

// For each row linking a log to a group, this appends one link per member of the group, so a group
// of 3 alarms adds 3 links. copy is not cleared here, because it must already hold the direct
// links.
bool ConfigCache::ExpandGroups(ado::Connection& connection, std::string_view name, std::vector<AlarmLink>& copy,
                               LoadResult& result) {
  ado::Recordset table;
  if (!OpenTable(table, connection, name, result)) return false;
  std::vector<AlarmLink> added;
  for (; !table.IsEOF(); (void)table.MoveNext()) {
    std::string idName = table.Field("IDName").Text();
    std::string domain = table.Field("Domain").Text();
    auto group = static_cast<std::int32_t>(table.Field("AlarmGroupID").Integer());
    for (const GroupMember& member : alarmsInGroups_) {
      if (member.AlarmGroupID != group) continue;
      copy.push_back({idName, domain, member.AlarmID});
      added.push_back(copy.back());
    }
  }
  table.Close();
  // A combination a bundle brought in is held once: the first row of it stays, whether
  // that came directly or through an earlier bundle.
  for (const AlarmLink& combination : added) {
    // first is reset for each combination, so the earliest matching row in copy order survives.
    bool first = true;
    std::erase_if(copy, [&](const AlarmLink& link) {
      if (link.AlarmID != combination.AlarmID ||
          !SameLog(link.IDName, link.Domain, combination.IDName, combination.Domain))
        return false;
      if (first) {
        first = false;
        return false;
      }
      return true;
    });
  }
  return true;
}

std::vector<const CachedAlarm*> ConfigCache::Select(const std::vector<AlarmLink>& links, std::string_view idName,
                                                    std::string_view domain) const {
  // The log's alarm IDs go into a set first. alarms_ is then walked, so the result follows the
  // Alarms copy order and holds each alarm once, however many links name it. The pointers point
  // into alarms_ and stay valid only until a later Load or Clear changes it.
  std::unordered_set<std::int32_t> wanted;
  for (const AlarmLink& link : links) {
    if (SameLog(link.IDName, link.Domain, idName, domain)) wanted.insert(link.AlarmID);
  }
  std::vector<const CachedAlarm*> selected;
  // A log with no links skips the pass over the alarms.
  if (wanted.empty()) return selected;
  for (const CachedAlarm& alarm : alarms_) {
    if (wanted.contains(alarm.AlarmID)) selected.push_back(&alarm);
  }
  return selected;
}

std::vector<const CachedAlarm*> ConfigCache::AllowedAlarms(std::string_view idName, std::string_view domain) const {
  return Select(alarmsForLogs_, idName, domain);
}

std::vector<const CachedAlarm*> ConfigCache::DeniedAlarms(std::string_view idName, std::string_view domain) const {
  return Select(denyAlarmsForLogs_, idName, domain);
}

std::vector<std::string> ConfigCache::LogNotifications(std::string_view idName, std::string_view domain) const {
  std::vector<std::string> names;
  // A name is kept when some link for this log names it without regard to case. A link whose name
  // is not in the copy adds nothing.
  for (const std::string& name : notifications_) {
    bool linked = std::any_of(notificationsForLogs_.begin(), notificationsForLogs_.end(),
                              [&](const NotificationLink& link) {
                                return SameLog(link.IDName, link.Domain, idName, domain) &&
                                       platform::EqualsNoCase(link.NotificationName, name);
                              });
    if (linked) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ConfigCache::NotificationNamed(std::string_view wanted) const {
  std::vector<std::string> names;
  // Every name equal to wanted without regard to case is returned as the copy spells it; the
  // result is empty when there is none.
  for (const std::string& name : notifications_) {
    if (platform::EqualsNoCase(name, wanted)) names.push_back(name);
  }
  return names;
}

LogAlarmSet ConfigCache::ForLog(std::string_view idName, std::string_view domain) const {
  return {DeniedAlarms(idName, domain), AllowedAlarms(idName, domain), LogNotifications(idName, domain)};
}

void ConfigCache::Clear() {
  // Only the copies and the loaded flag are reset; the table tries and pause settings stay.
  loaded_ = false;
  alarms_.clear();
  notifications_.clear();
  alarmsForLogs_.clear();
  denyAlarmsForLogs_.clear();
  notificationsForLogs_.clear();
  alarmsInGroups_.clear();
}

}  // namespace vardel
