// The notification engine's copies of the configuration tables it needs, with the
// lookups of the dispatch. Loaded anew whenever the configuration changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

inline constexpr std::int32_t kPingAlarmID = 30000;
inline constexpr std::string_view kPingAlarmName = "Ping/ICMP Echo Status Change";

struct CachedAlarm {
  std::int32_t AlarmID = 0;
  std::string Name;
  std::int32_t ThresholdCount = 0;
  std::int32_t ThresholdTimeout = 0;
};

struct CachedNotification {
  std::string Name;
  std::int32_t TypesSupported = 0;
  std::string EmailRecipient;
  std::string PhoneNumber;
  std::string PagerString;
  std::string NetworkName;
  std::string TableName;
  std::string SyslogServer;
  std::int32_t SyslogUDPPort = 0;
  std::int32_t SyslogPriority = 0;
};

struct CachedTemplate {
  std::string Name;
  std::string Subject;
  std::string MessageBody;  // as the copy holds it: at most 250 characters
};

struct CachedBinding {
  std::string NotificationName;
  std::string CustomNotificationName;
};

/// Key of the keyed lists: the name with every blank removed, compared without case.
std::string CacheKey(std::string_view prefix, std::string_view name);

class ConfigCache {
 public:
  /// Replace one copy each; the keyed lists are rebuilt from the rows given. A row
  /// whose key already exists keeps the first row's value.
  void SetAlarms(std::vector<CachedAlarm> rows);
  /// Rows with the DataConnectionString each (nullopt for NULL).
  void SetNotifications(std::vector<std::pair<CachedNotification, std::optional<std::string>>> rows);
  void SetTemplates(std::vector<CachedTemplate> rows);
  void SetBindings(std::vector<CachedBinding> rows);

  const CachedAlarm* Alarm(std::int32_t alarmID) const;
  const CachedNotification* Notification(std::string_view name) const;
  std::string BoundTemplate(std::string_view notificationName) const;
  const CachedTemplate* Template(std::string_view name) const;
  /// The connection string of a notification; nullopt when it has none.
  std::optional<std::string> ConnectionString(std::string_view notificationName) const;
  std::optional<std::string> TemplateBody(std::string_view templateName) const;

  /// Subject and body of the template bound to a notification (both empty when none).
  void LookupCustomNotification(std::string_view notificationName, std::string& subject, std::string& body) const;

  const std::vector<CachedAlarm>& alarms() const { return alarms_; }
  void Clear();

 private:
  std::vector<CachedAlarm> alarms_;
  std::vector<CachedNotification> notifications_;
  std::vector<CachedTemplate> templates_;
  std::vector<CachedBinding> bindings_;
  std::map<std::string, std::string> connectionStrings_;
  std::map<std::string, std::string> templateBodies_;
};

/// The widths of the copies' text columns.
inline constexpr std::size_t kTemplateColumnWidth = 250;

/// text cut to at most width characters, counted as the tables count them (UTF-16 code
/// units), and never inside a character: a name that fits its column stays whole.
std::string CutToCharacters(std::string_view text, std::size_t width);

}  // namespace vardel
