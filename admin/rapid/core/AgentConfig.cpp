// The agent configuration file and its delivery, over bound queries, the INI file class,
// the Service Control Manager and the administrative-share mapping of the site.
#include "admin/rapid/core/AgentConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "admin/core/LogTypes.h"
#include "admin/core/modMain.h"
#include "config/Settings.h"
#include "platform/ado/ConnectionString.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/service/Service.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::Value;

// Lowers each byte through unsigned char, so bytes above 127 never reach std::tolower as negative
// values; "AbC" becomes "abc".
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips only spaces at both ends, not tabs or line breaks: "  ab c " gives "ab c", and a text of
// spaces alone gives an empty string.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// An ordered set: the first insertion fixes the place; texts compare ignoring case.
template <typename T>
struct OrderedSet {
  std::vector<T> items;
  // Each insertion scans every item. For strings both sides are lowered before comparing, so
  // "Mail" and "MAIL" count as one, and the first spelling is the one kept.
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

// Runs sql with key as its only parameter and collects column from every row as a 32-bit number,
// in the order the rows come; no rows give an empty vector.
std::vector<std::int32_t> Ids(Connection& connection, const std::string& sql, const Value& key, const char* column) {
  std::vector<std::int32_t> ids;
  ForEachRow(connection, sql, {key},
             [&](Recordset& rs) { ids.push_back(static_cast<std::int32_t>(rs.Field(column).Integer())); });
  return ids;
}

std::vector<std::int32_t> Members(Connection& connection, std::int32_t bundle) {
  return Ids(connection, "SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", Value(bundle), "AlarmID");
}

// A line break left in a value would end its line and let the rest read as keys or
// sections of their own: every carriage return and line feed still in a value, alone
// or as a pair, becomes "<CRLF>", as a multi-line text's line breaks do.
std::string OnOneLine(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      out += text[i];
      continue;
    }
    out += "<CRLF>";
    // A CR directly followed by LF is taken as one break, so "a\r\nb\nc" becomes
    // "a<CRLF>b<CRLF>c", while "\n\r" becomes two markers.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// The file's text as the INI functions would leave it after the same writes, put
// together in memory: sections in the order of their first key, a key written again
// keeps its place, a blank line before every section but the first, CR LF line ends.
class AgentIni {
 public:
  // Sections and keys match ignoring case. A new section goes to the end, and so does a new key
  // within its section. An existing key keeps its place and spelling but takes the new value, so
  // Put("A","k","1") then Put("a","K","2") leaves the single line "k=2" under [A].
  void Put(std::string_view section, const std::string& key, const std::string& value) {
    auto s = std::find_if(sections_.begin(), sections_.end(),
                          [&](const Section& known) { return platform::EqualsNoCase(known.name, section); });
    if (s == sections_.end()) s = sections_.insert(sections_.end(), Section{std::string(section), {}});
    auto k = std::find_if(s->keys.begin(), s->keys.end(),
                          [&](const auto& known) { return platform::EqualsNoCase(known.first, key); });
    if (k == s->keys.end())
      s->keys.emplace_back(key, OnOneLine(value));
    else
      k->second = OnOneLine(value);
  }
  std::string Text() const {
    std::string text;
    for (const Section& s : sections_) {
      // The text is empty only before the first section, since each section adds at least its
      // header; [A] k=1 then [B] j=2 give "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n".
      if (!text.empty()) text += "\r\n";
      text += "[" + s.name + "]\r\n";
      for (const auto& [key, value] : s.keys) text += key + "=" + value + "\r\n";
    }
    return text;
  }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  // A vector keeps sections in order of their first Put, where a map would sort them.
  std::vector<Section> sections_;
};

// Writes text as the whole of path: a file made beside it, readable by its owner alone
// from its creation, then put in its place.
bool WriteOwnerOnlyFile(const std::filesystem::path& path, const std::string& text) {
  // The temporary name is path plus ".new" and the process ID, so it lies in the same folder and
  // the rename below replaces the file in one step.
  std::filesystem::path temp = path;
  temp += ".new" + std::to_string(::getpid());
  // O_NOFOLLOW makes open fail when the temporary name is a symbolic link; the 0600 mode given
  // with O_CREAT applies only to a newly created file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // fchmod sets 0600 also on a leftover temporary file of the same name, which O_TRUNC reuses with
  // its old mode.
  bool ok = ::fchmod(fd, 0600) == 0;
  // write may accept fewer bytes than asked, so the loop resumes at done; a return of 0 or -1
  // stops it with ok false.
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // fsync and close are called even after a failed write, so the descriptor is always closed; any
  // failure turns ok false.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  // On any failure the temporary file is removed and path is left as it was.
  if (!ok || ec) std::filesystem::remove(temp, ec);
  return ok && !ec;
}

// A name of AgentMachines becomes the name of a file: only a computer's own bare name.
bool IsAgentComputerName(std::string_view name) {
  // Rejects an empty name, ".", and a name starting with a backslash such as "\\HOST" before the
  // platform check, since the name becomes both a local file name and part of a share path.
  return !name.empty() && name != "." && name.front() != '\\' && platform::IsValidComputerName(name);
}

// Gathers one computer's configuration into the AgentIni it borrows. Its collected sets are
// members, so a second Write would start from the alarms and notifications of the first.
class AgentWriter {
 public:
  AgentWriter(Connection& connection, AgentIni& ini) : db_(connection), ini_(ini) {}

  void Put(std::string_view section, const std::string& key, const std::string& value) {
    ini_.Put(section, key, value);
  }
  // A null field still writes its key, with an empty value.
  void PutText(std::string_view section, const std::string& key, const Value& value) {
    Put(section, key, value.IsNull() ? std::string() : value.Text());
  }
  // A null number writes no key at all, unlike PutText.
  void PutNumber(std::string_view section, const std::string& key, const Value& value) {
    if (!value.IsNull()) Put(section, key, std::to_string(value.Integer()));
  }

  // Collection runs in order. The log sections fill alarms_, bundles_ and notifications_, the
  // alarms then add their notification names, and the full notification list yields the custom
  // message names. Only then are the definition sections written, so they cover every name used
  // earlier.
  void Write(std::string_view computer, std::int32_t logType) {
    struct Log {
      std::string idName;
      std::int32_t type;
    };
    std::vector<Log> logs;
    // Only a log type from 1 to 6 narrows the query; SyncAgentConfig passes 0, which takes every
    // log of the computer.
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
    // Logs are collected first and then written, so their sections follow the query's LogType
    // order.
    for (const Log& log : logs) WriteLog(log.idName, AgentLogSection(log.type));
    for (std::int32_t id : alarms_.items)
      ForEachRow(db_, "SELECT NotificationName FROM Alarms WHERE AlarmID = ?", {Value(id)}, [&](Recordset& rs) {
        const std::string name = Trim(rs.Field("NotificationName").Text());
        // Blank names are skipped, and a name differing only in case from one already listed is
        // not added again.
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

 private:
  // Each key list is numbered from 1 within the log's section: watched alarms {5, 9} give
  // AlarmID1=5 and AlarmID2=9.
  void WriteLog(const std::string& idName, const std::string& section) {
    const Value id(idName);
    // watch and ignore belong to this log alone, while alarms_ and bundles_ gather across all logs
    // for the definition sections.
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
    // Every group seen so far, from this log and earlier ones, is expanded into alarms_, so alarms
    // reached only through a group are still defined.
    for (std::int32_t b : bundles_.items)
      for (std::int32_t a : Members(db_, b)) alarms_.Add(a);
    // A plain list, so a name given by two rows appears twice under this log, while notifications_
    // keeps it once.
    std::vector<std::string> logNotifications;
    ForEachRow(db_, "SELECT NotificationName FROM NotificationsForLogs WHERE IDName = ?", {id}, [&](Recordset& rs) {
      const std::string name = rs.Field("NotificationName").Text();
      notifications_.Add(name);
      logNotifications.push_back(name);
    });
    // Group members come after the directly named alarms, so an alarm named both ways keeps its
    // earlier number.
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

  // n counts only alarms whose row is found, so a missing ID leaves no gap: IDs 3 and 8 with only
  // 8 in Alarms give AlarmID1=8.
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
        // Encoded before Put, which then turns any lone CR or LF still left into "<CRLF>"; a null
        // description writes no key.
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
      // Trimmed for the lookup and the written Name, so a name gathered with stray spaces still
      // finds its row.
      const std::string name = Trim(member);
      ForEachRow(db_, "SELECT * FROM Notifications WHERE Name = ?", {Value(name)}, [&](Recordset& rs) {
        const std::string k = std::to_string(++n);
        Put("Notifications", "Name" + k, Trim(rs.Field("Name").Text()));
        PutNumber("Notifications", "TypesSupported" + k, rs.Field("TypesSupported"));
        for (const char* text : {"EmailRecipient", "PhoneNumber", "PagerString", "NetworkName"})
          PutText("Notifications", text + k, rs.Field(text));
        // A null connection string still writes its key, with an empty value.
        Value connection = rs.Field("DataConnectionString");
        Put("Notifications", "DataConnectionString" + k,
            connection.IsNull() ? "" : platform::ado::WithoutSecrets(connection.Text()));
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

  // Each custom message found takes the next number; its body is encoded like an alarm description
  // and left out when null.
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
  AgentIni& ini_;
  // Shared by every log of one Write: alarms_ and bundles_ by ID, notifications_ and templates_ by
  // name ignoring case.
  OrderedSet<std::int32_t> alarms_;
  OrderedSet<std::int32_t> bundles_;
  OrderedSet<std::string> notifications_;
  OrderedSet<std::string> templates_;
};

}  // namespace

// Only a CR directly followed by LF becomes "<CRLF>": "a\tb\r\nc\nd" gives "a<TAB>b<CRLF>c\nd",
// with the lone LF kept.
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

std::string AgentLogSection(std::int32_t logType) {
  return std::string(LogNameOfType(logType)) + " Log";
}

std::filesystem::path AgentConfigPath(std::string_view computer) {
  // The name is used as it stands, so it must already have passed IsAgentComputerName.
  return ProgramFolder() / "AgentConfigs" / (std::string(computer) + ".ini");
}

bool BuildAgentConfigFile(Connection& connection, std::string_view computer, std::int32_t logType,
                          const std::filesystem::path& path) {
  std::error_code ec;
  // A failure to create the folder is not checked here; it shows up as the write below failing.
  std::filesystem::create_directories(path.parent_path(), ec);
  // The whole file is assembled in memory, so every database read ends before the file is touched.
  AgentIni ini;
  AgentWriter writer(connection, ini);
  writer.Write(computer, logType);
  // The file names notification targets: nobody but its owner reads it, from the start.
  return WriteOwnerOnlyFile(path, ini.Text());
}

// Pieces keep their spaces and empties: "A, B,,C" gives "A", " B", "", "C", and an absent or empty
// setting gives none.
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
  // Connect rights on the manager and query-status rights on the service are enough to learn
  // whether it exists.
  platform::SC_HANDLE manager = platform::OpenSCManager(computer, platform::SC_MANAGER_CONNECT);
  if (!manager) return false;
  platform::SC_HANDLE service = platform::OpenService(manager, kAgentServiceName, platform::SERVICE_QUERY_STATUS);
  if (service) platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  // The handle is only compared with 0 after closing.
  return service != 0;
}

std::optional<std::string> RemoteAgentFile(std::string_view computer, Reghack& registry) {
  std::string name(computer);
  platform::HKEY remote = registry.OpenRemoteReg(name, platform::HKEY_LOCAL_MACHINE);
  if (!remote) return std::nullopt;
  // The program path comes from HKEY_LOCAL_MACHINE on the remote computer under kAgentKey; the key
  // is closed before the path is checked.
  const std::string program = Reghack::DeNullString(registry.GetRemoteKeyValue(kAgentKey, "AlarmHelperExe", remote));
  registry.CloseKeyHandle(remote);
  const auto slash = program.rfind('\\');
  // Only a drive path such as "C:\Tools\Agent\run.exe" passes: a letter, a colon, a backslash, and
  // a last backslash that ends its folder.
  if (slash == std::string::npos || program.size() < 3 || program[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(program[0])) || program[2] != '\\')
    return std::nullopt;
  std::string folder = program.substr(0, slash + 1);
  // For that example "C:\Tools\Agent\" becomes "C$\Tools\Agent\", giving
  // "\\HOST\C$\Tools\Agent\VardelAgent.ini" with HOST the normalized name.
  folder[1] = '$';
  const std::string file =
      "\\\\" + platform::NormalizeComputerName(computer) + "\\" + folder + std::string(kAgentFileName);
  // The folder must stay inside the computer's drives: no ".." climbing out of them.
  const auto mapped = platform::MapWindowsPath(file);
  if (!mapped) return std::nullopt;
  std::error_code ec;
  // Both paths are resolved with ".." steps removed, so the comparison sees where the file really
  // lands.
  const auto drives = std::filesystem::weakly_canonical(platform::ComputerPath(computer) / "fs", ec);
  const auto target = std::filesystem::weakly_canonical(*mapped, ec);
  if (ec) return std::nullopt;
  const auto [end, rest] = std::mismatch(drives.begin(), drives.end(), target.begin(), target.end());
  // The target must begin with every component of the drives folder; a mismatch before the end of
  // drives means it lies elsewhere.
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
  // Reached only for a value outside the enum.
  return {};
}

AgentSyncRow SyncAgentConfig(Connection& connection, Reghack& registry, const std::string& computer) {
  AgentSyncRow row{computer, AgentSyncStatus::Success, {}};
  // Sets the status and a detail of its text, two spaces and why (nothing added for an empty why),
  // then returns a copy for the caller to return at once.
  auto fail = [&](AgentSyncStatus status, const std::string& why) {
    row.status = status;
    row.detail = AgentSyncStatusText(status) + (why.empty() ? "" : "  " + why);
    return row;
  };
  if (computer.empty()) return fail(AgentSyncStatus::LocalFile, "The computer name is empty.");
  // Checked before anything is written: the name makes the local file's name.
  if (!IsAgentComputerName(computer)) return fail(AgentSyncStatus::LocalFile, platform::InvalidComputerNameText(computer));
  const auto local = AgentConfigPath(computer);
  // logType 0 takes every log; the local file is rebuilt before the agent computer is contacted.
  if (!BuildAgentConfigFile(connection, computer, 0, local)) return fail(AgentSyncStatus::Structure, "");
  if (!IsAgentServiceInstalled(computer))
    return fail(AgentSyncStatus::Remote, "The Vardel Agent service was not found on " + computer + ".");
  const auto remote = RemoteAgentFile(computer, registry);
  if (!remote) return fail(AgentSyncStatus::Remote, "The Vardel Agent's folder on " + computer + " could not be read.");
  const auto target = platform::MapWindowsPath(*remote);
  // The local file is read back whole in binary, so its CR LF line ends are copied unchanged.
  std::ifstream in(local, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed mapping, an unreadable local file or a failed write all give the same Remote row.
  if (!target || !in || !WriteOwnerOnlyFile(*target, text))
    return fail(AgentSyncStatus::Remote, "The configuration file could not be copied to " + *remote + ".");
  row.detail = AgentSyncStatusText(AgentSyncStatus::Success);
  return row;
}

std::vector<AgentSyncRow> SyncAllAgentConfigs(Connection& connection, Reghack& registry,
                                              const std::function<void(const AgentSyncRow&)>& done) {
  std::vector<AgentSyncRow> rows;
  // A failed computer does not stop the loop; an empty piece fails with LocalFile in its own row.
  for (const std::string& computer : LoadAgentMachines(registry)) {
    rows.push_back(SyncAgentConfig(connection, registry, computer));
    // done is optional; an empty function is skipped.
    if (done) done(rows.back());
  }
  return rows;
}

}  // namespace vardel
