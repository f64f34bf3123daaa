// The agent configuration file and its delivery, over bound queries, the INI file class,
// the Service Control Manager and the administrative-share mapping of the site.
#include "admin/rapid/core/AgentConfig.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "admin/core/modMain.h"
#include "common/PrivateProfile.h"
#include "config/Settings.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"
#include "platform/core/Site.h"
#include "platform/service/Service.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::Value;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// An ordered set: the first insertion fixes the place; texts compare ignoring case.
template <typename T>
struct OrderedSet {
  std::vector<T> items;
  void Add(const T& item) {
    if constexpr (std::is_same_v<T, std::string>) {
      for (const auto& i : items)
        if (Lower(i) == Lower(item)) return;
    } else if (std::find(items.begin(), items.end(), item) != items.end()) {
      return;
    }
    items.push_back(item);
  }
};

template <typename Read>
void ForEachRow(Connection& connection, std::string_view sql, std::vector<Value> params, Read read) {
  Recordset rs;
  if (platform::FAILED(
          rs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params)))
    return;
  while (!rs.IsEOF()) {
    read(rs);
    if (platform::FAILED(rs.MoveNext())) return;
  }
}

std::vector<std::int32_t> Ids(Connection& connection, const std::string& sql, const Value& key, const char* column) {
  std::vector<std::int32_t> ids;
  ForEachRow(connection, sql, {key},
             [&](Recordset& rs) { ids.push_back(static_cast<std::int32_t>(rs.Field(column).Integer())); });
  return ids;
}

std::vector<std::int32_t> Members(Connection& connection, std::int32_t bundle) {
  return Ids(connection, "SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", Value(bundle), "AlarmID");
}

class AgentWriter {
 public:
  AgentWriter(Connection& connection, PrivateProfile& ini) : db_(connection), ini_(ini) {}

  bool Put(std::string_view section, const std::string& key, const std::string& value) {
    ok_ = ini_.WriteString(section, key, value) && ok_;
    return ok_;
  }
  void PutText(std::string_view section, const std::string& key, const Value& value) {
    Put(section, key, value.IsNull() ? std::string() : value.Text());
  }
  void PutNumber(std::string_view section, const std::string& key, const Value& value) {
    if (!value.IsNull()) Put(section, key, std::to_string(value.Integer()));
  }

  void Write(std::string_view computer, std::int32_t logType) {
    struct Log {
      std::string idName;
      std::int32_t type;
    };
    std::vector<Log> logs;
    const bool one = logType >= 1 && logType <= 6;
    ForEachRow(
        db_,
        one ? "SELECT IDName, LogType, DeleteMe FROM RegisteredServers WHERE ComputerName = ? AND LogType = ? "
              "ORDER BY LogType ASC"
            : "SELECT IDName, LogType, DeleteMe FROM RegisteredServers WHERE ComputerName = ? ORDER BY LogType ASC",
        one ? std::vector<Value>{Value(std::string(computer)), Value(logType)}
            : std::vector<Value>{Value(std::string(computer))},
        [&](Recordset& rs) {
          if (!rs.Field("DeleteMe").Boolean())
            logs.push_back({rs.Field("IDName").Text(), static_cast<std::int32_t>(rs.Field("LogType").Integer())});
        });
    for (const Log& log : logs) WriteLog(log.idName, AgentLogSection(log.type));
    for (std::int32_t id : alarms_.items)
      ForEachRow(db_, "SELECT NotificationName FROM Alarms WHERE AlarmID = ?", {Value(id)}, [&](Recordset& rs) {
        const std::string name = Trim(rs.Field("NotificationName").Text());
        if (!name.empty()) notifications_.Add(name);
      });
    for (const std::string& name : notifications_.items)
      ForEachRow(db_, "SELECT CustomNotificationName FROM CustomNotsForNots WHERE NotificationName = ?",
                 {Value(Trim(name))},
                 [&](Recordset& rs) { templates_.Add(rs.Field("CustomNotificationName").Text()); });
    WriteAlarms();
    WriteNotifications();
    WriteTemplates();
  }

  bool ok() const { return ok_; }

 private:
  void WriteLog(const std::string& idName, const std::string& section) {
    const Value id(idName);
    OrderedSet<std::int32_t> watch, ignore;
    std::vector<std::int32_t> watchBundles, ignoreBundles;
    for (std::int32_t a : Ids(db_, "SELECT AlarmID FROM AlarmsForLogs WHERE IDName = ?", id, "AlarmID")) {
      alarms_.Add(a);
      watch.Add(a);
    }
    for (std::int32_t a : Ids(db_, "SELECT AlarmID FROM DenyAlarmsForLogs WHERE IDName = ?", id, "AlarmID")) {
      alarms_.Add(a);
      ignore.Add(a);
    }
    for (std::int32_t b :
         Ids(db_, "SELECT AlarmGroupID FROM AlarmGroupsForLogs WHERE IDName = ?", id, "AlarmGroupID")) {
      bundles_.Add(b);
      watchBundles.push_back(b);
    }
    for (std::int32_t b :
         Ids(db_, "SELECT AlarmGroupID FROM DenyAlarmGroupsForLogs WHERE IDName = ?", id, "AlarmGroupID")) {
      bundles_.Add(b);
      ignoreBundles.push_back(b);
    }
    for (std::int32_t b : bundles_.items)
      for (std::int32_t a : Members(db_, b)) alarms_.Add(a);
    std::vector<std::string> logNotifications;
    ForEachRow(db_, "SELECT NotificationName FROM NotificationsForLogs WHERE IDName = ?", {id}, [&](Recordset& rs) {
      const std::string name = rs.Field("NotificationName").Text();
      notifications_.Add(name);
      logNotifications.push_back(name);
    });
    for (std::int32_t b : watchBundles)
      for (std::int32_t a : Members(db_, b)) watch.Add(a);
    for (std::int32_t b : ignoreBundles)
      for (std::int32_t a : Members(db_, b)) ignore.Add(a);
    std::size_t n = 0;
    for (std::int32_t a : watch.items) Put(section, "AlarmID" + std::to_string(++n), std::to_string(a));
    n = 0;
    for (const std::string& name : logNotifications) Put(section, "Notification" + std::to_string(++n), name);
    n = 0;
    for (std::int32_t a : ignore.items) Put(section, "DenyAlarmID" + std::to_string(++n), std::to_string(a));
  }

  void WriteAlarms() {
    std::size_t n = 0;
    for (std::int32_t id : alarms_.items)
      ForEachRow(db_, "SELECT * FROM Alarms WHERE AlarmID = ?", {Value(id)}, [&](Recordset& rs) {
        const std::string k = std::to_string(++n);
        Put("Alarms", "AlarmID" + k, std::to_string(id));
        for (const char* text : {"Name", "Description", "AlarmCategory"}) PutText("Alarms", text + k, rs.Field(text));
        PutNumber("Alarms", "TypeMask" + k, rs.Field("TypeMask"));
        for (const char* text : {"Source", "Category", "User", "Computer"}) PutText("Alarms", text + k, rs.Field(text));
        PutNumber("Alarms", "EventID" + k, rs.Field("EventID"));
        if (Value d = rs.Field("EventDescription"); !d.IsNull())
          Put("Alarms", "EventDescription" + k, EncodeTabsAndLineBreaks(d.Text()));
        Put("Alarms", "MatchEntireDescription" + k, rs.Field("MatchEntireDescription").Boolean() ? "True" : "False");
        PutNumber("Alarms", "ThresholdCount" + k, rs.Field("ThresholdCount"));
        PutNumber("Alarms", "ThresholdTimeout" + k, rs.Field("ThresholdTimeout"));
        PutText("Alarms", "NotificationName" + k, rs.Field("NotificationName"));
      });
  }

  void WriteNotifications() {
    std::size_t n = 0;
    for (const std::string& member : notifications_.items) {
      const std::string name = Trim(member);
      ForEachRow(db_, "SELECT * FROM Notifications WHERE Name = ?", {Value(name)}, [&](Recordset& rs) {
        const std::string k = std::to_string(++n);
        Put("Notifications", "Name" + k, Trim(rs.Field("Name").Text()));
        PutNumber("Notifications", "TypesSupported" + k, rs.Field("TypesSupported"));
        for (const char* text : {"EmailRecipient", "PhoneNumber", "PagerString", "NetworkName"})
          PutText("Notifications", text + k, rs.Field(text));
        Value connection = rs.Field("DataConnectionString");
        Put("Notifications", "DataConnectionString" + k,
            connection.IsNull() ? "" : StripCredentials(connection.Text()));
        for (const char* text : {"TableName", "SyslogServer"}) PutText("Notifications", text + k, rs.Field(text));
        PutNumber("Notifications", "SyslogUDPPort" + k, rs.Field("SyslogUDPPort"));
        PutNumber("Notifications", "SyslogPriority" + k, rs.Field("SyslogPriority"));
        ForEachRow(db_, "SELECT CustomNotificationName FROM CustomNotsForNots WHERE NotificationName = ?",
                   {Value(name)}, [&](Recordset& link) {
                     PutText("Notifications", "CustomNotificationName" + k, link.Field("CustomNotificationName"));
                   });
      });
    }
  }

  void WriteTemplates() {
    std::size_t n = 0;
    for (const std::string& member : templates_.items)
      ForEachRow(db_, "SELECT * FROM CustomNotifications WHERE Name = ?", {Value(Trim(member))}, [&](Recordset& rs) {
        const std::string k = std::to_string(++n);
        Put("Custom Notifications", "Name" + k, Trim(rs.Field("Name").Text()));
        PutText("Custom Notifications", "Subject" + k, rs.Field("Subject"));
        if (Value body = rs.Field("MessageBody"); !body.IsNull())
          Put("Custom Notifications", "MessageBody" + k, EncodeTabsAndLineBreaks(body.Text()));
      });
  }

  Connection& db_;
  PrivateProfile& ini_;
  bool ok_ = true;
  OrderedSet<std::int32_t> alarms_;
  OrderedSet<std::int32_t> bundles_;
  OrderedSet<std::string> notifications_;
  OrderedSet<std::string> templates_;
};

}  // namespace

std::string EncodeTabsAndLineBreaks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t')
      out += "<TAB>";
    else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "<CRLF>";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string StripCredentials(std::string_view connectionString) {
  std::string out;
  std::size_t start = 0;
  while (start <= connectionString.size()) {
    std::size_t end = connectionString.find(';', start);
    if (end == std::string_view::npos) end = connectionString.size();
    const std::string_view part = connectionString.substr(start, end - start);
    const std::string key = Lower(Trim(part.substr(0, part.find('='))));
    const bool credential = key == "password" || key == "pwd" || key == "user id" || key == "uid" || key == "user";
    if (!credential && !Trim(part).empty()) out += std::string(part) + ";";
    start = end + 1;
  }
  return out;
}

std::string AgentLogSection(std::int32_t logType) {
  return (logType >= 1 && logType <= 6 ? LogNames[static_cast<std::size_t>(logType - 1)] : std::string()) + " Log";
}

std::filesystem::path AgentConfigPath(std::string_view computer) {
  return ProgramFolder() / "AgentConfigs" / (std::string(computer) + ".ini");
}

bool BuildAgentConfigFile(Connection& connection, std::string_view computer, std::int32_t logType,
                          const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::remove(path, ec);
  PrivateProfile ini;
  ini.INIFileName = path.string();
  if (!ini.CreateINIFile()) return false;
  AgentWriter writer(connection, ini);
  writer.Write(computer, logType);
  // The file names notification targets; nobody but its owner reads it. The profile
  // functions write a file afresh, so the mode is set once they are done.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  return writer.ok() && !ec;
}

std::vector<std::string> LoadAgentMachines(Reghack& registry) {
  const std::string value = Settings(registry).Text("AgentMachines");
  std::vector<std::string> pieces;
  if (value.empty()) return pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = value.find(',', start)) != std::string::npos; start = at + 1)
    pieces.push_back(value.substr(start, at - start));
  pieces.push_back(value.substr(start));
  return pieces;
}

bool IsAgentServiceInstalled(std::string_view computer) {
  platform::SC_HANDLE manager = platform::OpenSCManager(computer, platform::SC_MANAGER_CONNECT);
  if (!manager) return false;
  platform::SC_HANDLE service = platform::OpenService(manager, kAgentServiceName, platform::SERVICE_QUERY_STATUS);
  if (service) platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return service != 0;
}

std::optional<std::string> RemoteAgentFile(std::string_view computer, Reghack& registry) {
  std::string name(computer);
  platform::HKEY remote = registry.OpenRemoteReg(name, platform::HKEY_LOCAL_MACHINE);
  if (!remote) return std::nullopt;
  const std::string program = Reghack::DeNullString(registry.GetRemoteKeyValue(kAgentKey, "AlarmHelperExe", remote));
  registry.CloseKeyHandle(remote);
  const auto slash = program.rfind('\\');
  if (slash == std::string::npos || program.size() < 3 || program[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(program[0])) || program[2] != '\\')
    return std::nullopt;
  std::string folder = program.substr(0, slash + 1);
  folder[1] = '$';
  const std::string file =
      "\\\\" + platform::NormalizeComputerName(computer) + "\\" + folder + std::string(kAgentFileName);
  // The folder must stay inside the computer's drives: no ".." climbing out of them.
  const auto mapped = platform::MapWindowsPath(file);
  if (!mapped) return std::nullopt;
  std::error_code ec;
  const auto drives = std::filesystem::weakly_canonical(platform::ComputerPath(computer) / "fs", ec);
  const auto target = std::filesystem::weakly_canonical(*mapped, ec);
  if (ec) return std::nullopt;
  const auto [end, rest] = std::mismatch(drives.begin(), drives.end(), target.begin(), target.end());
  if (end != drives.end()) return std::nullopt;
  return file;
}

std::string AgentSyncStatusText(AgentSyncStatus status) {
  switch (status) {
    case AgentSyncStatus::Success:
      return "Configuration Update Successful.";
    case AgentSyncStatus::LocalFile:
      return "Configuration Update Failure: Could not open/create configuration file.";
    case AgentSyncStatus::Structure:
      return "Configuration Update Failure: Could not generate configuration file structure.";
    case AgentSyncStatus::Remote:
      return "Configuration Update Failure: Could not access remote computer.";
  }
  return {};
}

AgentSyncRow SyncAgentConfig(Connection& connection, Reghack& registry, const std::string& computer) {
  AgentSyncRow row{computer, AgentSyncStatus::Success, {}};
  auto fail = [&](AgentSyncStatus status, const std::string& why) {
    row.status = status;
    row.detail = AgentSyncStatusText(status) + (why.empty() ? "" : "  " + why);
    return row;
  };
  if (computer.empty()) return fail(AgentSyncStatus::LocalFile, "The computer name is empty.");
  const auto local = AgentConfigPath(computer);
  if (!BuildAgentConfigFile(connection, computer, 0, local)) return fail(AgentSyncStatus::Structure, "");
  if (!IsAgentServiceInstalled(computer))
    return fail(AgentSyncStatus::Remote, "The Vardel Agent service was not found on " + computer + ".");
  const auto remote = RemoteAgentFile(computer, registry);
  if (!remote) return fail(AgentSyncStatus::Remote, "The Vardel Agent's folder on " + computer + " could not be read.");
  const auto target = platform::MapWindowsPath(*remote);
  std::error_code ec;
  if (!target || !std::filesystem::copy_file(local, *target, std::filesystem::copy_options::overwrite_existing, ec))
    return fail(AgentSyncStatus::Remote, "The configuration file could not be copied to " + *remote + ".");
  std::filesystem::permissions(*target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  row.detail = AgentSyncStatusText(AgentSyncStatus::Success);
  return row;
}

std::vector<AgentSyncRow> SyncAllAgentConfigs(Connection& connection, Reghack& registry,
                                              const std::function<void(const AgentSyncRow&)>& done) {
  std::vector<AgentSyncRow> rows;
  for (const std::string& computer : LoadAgentMachines(registry)) {
    rows.push_back(SyncAgentConfig(connection, registry, computer));
    if (done) done(rows.back());
  }
  return rows;
}

}  // namespace vardel
