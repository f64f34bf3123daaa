// The first bookmark of a new registration, read from the log itself.
#include "admin/logs/core/FirstBookmark.h"

#include <filesystem>

#include "admin/core/ComputerNames.h"
#include "admin/core/Domains.h"
#include "platform/com/ComObject.h"
#include "platform/eventlog/EventLog.h"

namespace vardel {

namespace {

using platform::Variant;

constexpr std::int32_t kOldestRecordProperty = 6;
constexpr std::int32_t kRecordCountProperty = 5;

// Reads one numeric property of an open log handle; high and text are by-reference outputs that
// are ignored. A failed call, a result that cannot be read, or a false result gives nullopt.
std::optional<std::uint32_t> LogProperty(platform::ComObject& reader, std::int32_t handle, std::int32_t property) {
  Variant high{std::int32_t{0}}, low{std::int32_t{0}}, text{std::string()}, result;
  if (platform::FAILED(reader.Call("GetLogProperty", {Variant(handle), Variant(property), Variant::Ref(high),
                                                      Variant::Ref(low), Variant::Ref(text)},
                                   &result)))
    return std::nullopt;
  bool ok = false;
  std::int32_t value = 0;
  if (platform::FAILED(result.Get(ok)) || !ok || platform::FAILED(low.Get(value))) return std::nullopt;
  // The signed low word is reinterpreted as unsigned, so record numbers above 0x7FFFFFFF come
  // through intact.
  return static_cast<std::uint32_t>(value);
}

FirstBookmarkReading ReadClassic(std::string_view computer, std::string_view logName) {
  FirstBookmarkReading reading;
  const std::string server = "\\\\" + StripBackslashes(computer);
  // Reading a log's size never makes its file: opening a log the computer keeps but has
  // never written would make it (as the service's own reading does). Such a log is
  // empty; one the computer does not keep cannot be read.
  if (auto file = platform::EventLogFilePath(server, logName); file && !std::filesystem::exists(*file)) {
    // When the file is missing, a log the computer does not know stays unreadable with bookmark 0
    // and 0. A known log counts as readable and empty, with bookmark {0, 1}. Without a file path,
    // the log is opened as usual.
    if (!platform::EventLogKnown(server, logName)) return reading;
    reading.bookmark = ClassicBookmark(0, 0);
    reading.readable = true;
    return reading;
  }
  platform::EventLogHandle log = platform::OpenEventLog(server, logName);
  if (!log) return reading;
  platform::DWORD oldest = 0, count = 0;
  // Both numbers must be read. If either call fails, the reading stays unreadable, but the handle
  // is still closed below.
  if (platform::GetOldestEventLogRecord(log, &oldest) && platform::GetNumberOfEventLogRecords(log, &count)) {
    reading.bookmark = ClassicBookmark(count, oldest);
    reading.readable = true;
    reading.records = count;
    reading.oldest = oldest;
  }
  platform::CloseEventLog(log);
  return reading;
}

FirstBookmarkReading ReadVista(std::string_view computer, std::string_view logName,
                               const platform::ComPtr<platform::IDispatch>& object) {
  FirstBookmarkReading reading;
  reading.vistaFormat = true;
  if (!object) return reading;
  platform::ComObject reader(object);
  Variant result;
  std::int32_t handle = 0;
  // A zero handle counts as a failure, just like a failed call.
  if (platform::FAILED(reader.Call("GetLogFileHandle", {Variant(StripBackslashes(computer)), Variant(logName)},
                                   &result)) ||
      platform::FAILED(result.Get(handle)) || handle == 0)
    return reading;
  auto oldest = LogProperty(reader, handle, kOldestRecordProperty);
  auto count = oldest ? LogProperty(reader, handle, kRecordCountProperty) : std::nullopt;
  if (oldest && count) {
    reading.bookmark = VistaBookmark(*count, *oldest);
    reading.readable = true;
    reading.records = *count;
    reading.oldest = *oldest;
  }
  // The handle is closed whether or not its properties were read; the result of the close call is
  // not checked.
  reader.Call("CloseChannelConfigHandle", {Variant(handle)});
  return reading;
}

// Values above 0x7FFFFFFF become 0x7FFFFFFF, so a bookmark field never wraps to a negative number.
std::int32_t Clamp(std::uint64_t v) {
  return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

}  // namespace

Bookmark ClassicBookmark(std::uint32_t count, std::uint32_t oldest) {
  // For example, 100 records with oldest 1 give {100, 1}; 100 records from 501 give {100, 600},
  // the last record being count + oldest - 1; an empty log with oldest 0 gives {0, 1}.
  if (oldest <= 1) return {Clamp(count), 1};
  return {Clamp(count), Clamp(std::uint64_t{count} + oldest - 1)};
}

// The pair is built in a different order from ClassicBookmark, and oldest 0 is treated as 1. For
// example, 100 records from 501 give {600, 501}, and an empty log with oldest 1 gives {0, 1}.
Bookmark VistaBookmark(std::uint32_t count, std::uint32_t oldest) {
  const std::uint32_t first = oldest <= 1 ? 1 : oldest;
  // An empty log's newest record is the one before its first.
  return {Clamp(std::uint64_t{count} + first - 1), Clamp(first)};
}

std::optional<FirstBookmarkReading> ReadFirstBookmark(std::string_view computer, std::string_view logName,
                                                      std::int32_t major, bool isVistaHost,
                                                      const platform::ComPtr<platform::IDispatch>& reader) {
  // Any major below 6 takes the classic path, including a value of 0 or less, which PlanFirstScan
  // treats as a version that could not be read.
  if (major < 6) return ReadClassic(computer, logName);
  // A host that cannot read Vista-format logs gives nullopt, which PlanFirstScan turns into
  // refused.
  if (!isVistaHost) return std::nullopt;
  return ReadVista(computer, logName, reader);
}

FirstScanPlan PlanFirstScan(std::string_view computer, std::string_view logName,
                            const platform::ComPtr<platform::IDispatch>& netApi, bool isVistaHost,
                            const platform::ComPtr<platform::IDispatch>& reader, bool scanExisting) {
  FirstScanPlan plan;
  // A computer whose version cannot be read (this computer, as the site is installed,
  // or one that does not answer) is asked as a classic one: one that answers is
  // counted; one that does not stays unreached.
  const std::int32_t major = TargetMajorVersion(netApi, computer);
  const std::optional<FirstBookmarkReading> reading = ReadFirstBookmark(computer, logName, major, isVistaHost, reader);
  if (!reading) {
    plan.refused = true;
    return plan;
  }
  plan.reached = reading->readable;
  // For example, major 0 with a readable log gives answered and reached. Major 6 with an
  // unreadable log gives answered but not reached, which UnreachedNotice reports as a log that
  // could not be read.
  plan.answered = major > 0 || reading->readable;
  plan.records = reading->records;
  // With scanExisting, or when the log was not reached, the bookmark stays as default-constructed.
  if (plan.reached && !scanExisting) plan.bookmark = reading->bookmark;
  return plan;
}

std::string UnreachedNotice(const FirstScanPlan& plan, std::string_view computer, std::string_view logName,
                            std::int32_t priorRecordLimit) {
  // Nothing is said for a log that was read or refused; a refusal has its own text in
  // FirstScanText.
  if (plan.reached || plan.refused) return {};
  const std::string log(logName), pc(computer);
  const std::string limit = " records of the log (the Old Record Scanning Limit of the Vardel Preferences) and every "
                            "record written after them.";
  if (plan.answered)
    return "The " + log + " log on " + pc + " could not be read now; it was registered all the same.  Its first scan, "
           "once the log can be read, reads the newest " + std::to_string(priorRecordLimit) + limit;
  return "The computer " + pc + " could not be reached now; its " + log + " log was registered all the same.  Its "
         "first scan, once the computer answers, reads the newest " + std::to_string(priorRecordLimit) + limit;
}

std::string FirstScanText(const std::optional<FirstScanPlan>& plan, std::string_view computer,
                          std::string_view logName, bool scanExisting, std::int32_t priorRecordLimit) {
  const std::string rule =
      scanExisting ? "Its first scan also reads the newest records the log holds when it is registered, up to the "
                     "limit below: Vardel raises alarms for those and for every record written from then on."
                   : "Every record the log holds when it is registered counts as read: Vardel raises alarms only for "
                     "records written from then on.";
  // Without a plan, only the rule is shown. A refusal overrides everything else, and an unreached
  // log replaces the rule with the newest-records sentence.
  if (!plan) return rule;
  if (plan->refused) return std::string(kVistaFromLegacyHostText);
  const std::string log = "The " + std::string(logName) + " log on " + std::string(computer);
  if (!plan->reached)
    return log + " cannot be read now.  It will be registered as a log of which nothing has been read: its first "
                 "scan reads its newest " + std::to_string(priorRecordLimit) + " records.";
  // records is the count read when the plan was made; it is shown alongside the rule that
  // scanExisting selects.
  return log + " holds " + std::to_string(plan->records) + " records now.  " + rule;
}

}  // namespace vardel
