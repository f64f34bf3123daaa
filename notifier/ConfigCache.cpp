/*
 * Holds the notification engine's copies of the Alarms, Notifications, CustomNotifications and
 * binding tables, and answers the dispatch's lookups. Rows are found by linear search with exact,
 * case-sensitive name matching. Connection strings and whole template bodies are kept in maps
 * keyed by CacheKey, which ignores blanks and case. Each Set call replaces its own list. Pointers
 * returned by the lookups point into the vectors, so they are invalidated by the next Set or Clear
 * call.
 */
#include "notifier/ConfigCache.h"

#include <algorithm>
#include <cctype>

namespace vardel {

// Counts UTF-16 units from each UTF-8 lead byte, with 4-byte sequences taking 2 units. For
// example, with width 3 the text "a", a 4-byte character, then "b" keeps the first two: 1+2 = 3
// units, and "b" would make 4. A stray continuation byte counts as one unit, and the length is
// clamped at the text's end.
std::string CutToCharacters(std::string_view text, std::size_t width) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - at);
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > width) break;
    units += needed;
    at += length;
  }
  return std::string(text.substr(0, at));
}

std::string CacheKey(std::string_view prefix, std::string_view name) {
  std::string key(prefix);
  for (char c : name)
    if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lowercases the prefix part too; the name part was already lowercased and stripped, so
  // "NotName_" with "Mail Admins" gives "notname_mailadmins".
  for (std::size_t i = 0; i < prefix.size(); ++i) key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  return key;
}

void ConfigCache::SetAlarms(std::vector<CachedAlarm> rows) {
  alarms_ = std::move(rows);
  // The ping notices of the service name an alarm that no table holds.
  alarms_.push_back({kPingAlarmID, std::string(kPingAlarmName), 0, 0});
}

void ConfigCache::SetNotifications(std::vector<std::pair<CachedNotification, std::optional<std::string>>> rows) {
  notifications_.clear();
  connectionStrings_.clear();
  for (auto& [row, connection] : rows) {
    // NULL connections add no key, so ConnectionString gives nullopt for them. For a duplicate
    // key, emplace keeps the first row's value.
    if (connection) connectionStrings_.emplace(CacheKey("NotName_", row.Name), *connection);
    notifications_.push_back(std::move(row));
  }
}

void ConfigCache::SetTemplates(std::vector<CachedTemplate> rows) {
  templates_.clear();
  templateBodies_.clear();
  for (auto& row : rows) {
    // The whole body is stored before the row's copy is cut to the column width.
    templateBodies_.emplace(CacheKey("CustomNot_", row.Name), row.MessageBody);
    row.MessageBody = CutToCharacters(row.MessageBody, kTemplateColumnWidth);
    templates_.push_back(std::move(row));
  }
}

void ConfigCache::SetBindings(std::vector<CachedBinding> rows) { bindings_ = std::move(rows); }

void ConfigCache::Clear() {
  alarms_.clear();
  notifications_.clear();
  templates_.clear();
  bindings_.clear();
  connectionStrings_.clear();
  templateBodies_.clear();
}

const CachedAlarm* ConfigCache::Alarm(std::int32_t alarmID) const {
  auto it = std::find_if(alarms_.begin(), alarms_.end(), [&](const CachedAlarm& a) { return a.AlarmID == alarmID; });
  return it == alarms_.end() ? nullptr : &*it;
}

const CachedNotification* ConfigCache::Notification(std::string_view name) const {
  auto it = std::find_if(notifications_.begin(), notifications_.end(),
                         [&](const CachedNotification& n) { return n.Name == name; });
  return it == notifications_.end() ? nullptr : &*it;
}

std::string ConfigCache::BoundTemplate(std::string_view notificationName) const {
  auto it = std::find_if(bindings_.begin(), bindings_.end(),
                         [&](const CachedBinding& b) { return b.NotificationName == notificationName; });
  // The first binding with exactly this name wins; none gives an empty name.
  return it == bindings_.end() ? std::string() : it->CustomNotificationName;
}

const CachedTemplate* ConfigCache::Template(std::string_view name) const {
  auto it = std::find_if(templates_.begin(), templates_.end(), [&](const CachedTemplate& t) { return t.Name == name; });
  return it == templates_.end() ? nullptr : &*it;
}

std::optional<std::string> ConfigCache::ConnectionString(std::string_view notificationName) const {
  auto it = connectionStrings_.find(CacheKey("NotName_", notificationName));
  if (it == connectionStrings_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ConfigCache::TemplateBody(std::string_view templateName) const {
  auto it = templateBodies_.find(CacheKey("CustomNot_", templateName));
  if (it == templateBodies_.end()) return std::nullopt;
  return it->second;
}

void ConfigCache::LookupCustomNotification(std::string_view notificationName, std::string& subject,
                                           std::string& body) const {
  subject.clear();
  body.clear();
  std::string name = BoundTemplate(notificationName);
  if (name.empty()) return;
  const CachedTemplate* row = Template(name);
  if (row) subject = row->Subject;
  // The whole body is preferred; the cut row body is used only when no whole body is stored.
  if (auto whole = TemplateBody(name)) body = *whole;
  else if (row) body = row->MessageBody;
}

}  // namespace vardel
