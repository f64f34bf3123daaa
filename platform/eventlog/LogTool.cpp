// JSON dumps and the command verbs of the site tool's "log" command.
#include "platform/eventlog/LogTool.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/eventlog/EvtFile.h"
#include "platform/eventlog/EventLog.h"

namespace platform {
namespace {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Treats seconds as Unix time and formats it in UTC. For example, 0 gives 1970-01-01T00:00:00Z.
// The largest DWORD still has a four-digit year, so the 20 characters fit the 32-byte buffer.
std::string IsoTime(DWORD seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Accepts decimal, or hexadecimal after 0x or 0X. The whole text must be consumed, so "12ab"
// fails. A bare "0x" is not taken as a prefix: it parses as decimal, stops at the x and fails.
// Empty text and values above a DWORD also fail.
bool ParseNumber(std::string_view text, DWORD* value) {
  int base = 10;
  // size() > 2 demands at least one digit after the prefix.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Opens the file for reading and reads it whole while holding a shared lock. The lock is released
// right after the read. The first nonzero error from opening, locking or reading is returned.
DWORD ReadImage(const std::filesystem::path& path, std::vector<std::uint8_t>* image) {
  EvtFile file;
  if (DWORD e = file.Open(path, EvtFile::Mode::Read)) return e;
  if (DWORD e = file.LockShared()) return e;
  DWORD e = file.ReadAll(image);
  file.Unlock();
  return e;
}

// Symbolic name followed by the decimal code in parentheses, for error messages.
std::string ErrorText(DWORD error) {
  return std::string(Win32ErrorName(error)) + " (" + std::to_string(error) + ")";
}

}  // namespace

// The SID appears in string form only when the record has one; otherwise it is JSON null. The
// times go out as UTC ISO strings, and the record's binary data is not included.
std::string EventRecordJson(const EventRecord& r) {
  std::string sid;
  if (!r.sid.empty()) ConvertSidToStringSid(r.sid, &sid);
  std::string out = "{\"record\":" + std::to_string(r.recordNumber) +
                    ",\"time_generated\":" + JsonString(IsoTime(r.timeGenerated)) +
                    ",\"time_written\":" + JsonString(IsoTime(r.timeWritten)) +
                    ",\"event_id\":" + std::to_string(r.eventId) +
                    ",\"type\":" + std::to_string(r.eventType) +
                    ",\"category\":" + std::to_string(r.eventCategory) +
                    ",\"source\":" + JsonString(r.source) +
                    ",\"computer\":" + JsonString(r.computer) +
                    ",\"sid\":" + (sid.empty() ? std::string("null") : JsonString(sid)) +
                    ",\"strings\":[";
  for (std::size_t i = 0; i < r.strings.size(); ++i) {
    // A comma goes before every string except the first.
    if (i) out += ",";
    out += JsonString(r.strings[i]);
  }
  return out + "]}";
}

// ScanEvt already reports undecodable records as issues. Each entry is reread with ReadCircular,
// since a record may run past the file's end and continue after the header. A record that still
// fails to decode is skipped silently, and all issue lines follow the record lines.
DWORD DumpEvtImage(std::span<const std::uint8_t> image, std::ostream& out) {
  auto layout = ScanEvt(image);
  if (!layout) return ERROR_EVENTLOG_FILE_CORRUPT;
  for (const auto& entry : layout->entries) {
    auto record = ParseEvtRecord(ReadCircular(image, entry.offset, entry.length));
    if (record) out << EventRecordJson(*record) << "\n";
  }
  for (const auto& issue : layout->issues) {
    out << "{";
    // A record number of 0 means unknown, so the key is left out.
    if (issue.recordNumber != 0) out << "\"record\":" << issue.recordNumber << ",";
    out << "\"offset\":" << issue.offset << ",\"error\":" << JsonString(issue.message) << "}\n";
  }
  return ERROR_SUCCESS;
}

// records counts readable entries only. oldest is the first entry's number, or 0 for an empty log,
// and damaged is the number of issues.
DWORD InfoEvtImage(std::span<const std::uint8_t> image, std::ostream& out) {
  auto layout = ScanEvt(image);
  if (!layout) return ERROR_EVENTLOG_FILE_CORRUPT;
  out << "{\"records\":" << layout->entries.size()
      << ",\"oldest\":" << (layout->entries.empty() ? 0 : layout->entries.front().number)
      << ",\"dirty\":" << (layout->dirty ? "true" : "false")
      << ",\"wrapped\":" << (layout->wrapped ? "true" : "false")
      << ",\"full\":" << (layout->full ? "true" : "false")
      << ",\"damaged\":" << layout->issues.size() << "}\n";
  return ERROR_SUCCESS;
}

int RunLogCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // Prints the synopsis to err and gives exit code 2, the usage code, wherever the arguments do
  // not fit.
  auto usage = [&] {
    err << "usage: log write COMPUTER LOG --source NAME [--type N] [--category N] [--event-id N] "
           "[--sid S-1-...] [STRING ...]\n"
           "       log dump|info (COMPUTER LOG | --file PATH)\n"
           "       log clear COMPUTER LOG [--backup PATH]\n"
           "       log backup COMPUTER LOG PATH\n";
    return 2;
  };
  if (args.empty()) return usage();
  const std::string& verb = args[0];

  if (verb == "dump" || verb == "info") {
    std::filesystem::path path;
    // Exactly two operands: "--file PATH", or "COMPUTER LOG" resolved to the log's file. "--file"
    // is tested first, so it is never taken as a computer name.
    if (args.size() == 3 && args[1] == "--file") {
      path = args[2];
    } else if (args.size() == 3) {
      auto found = EventLogFilePath(args[1], args[2]);
      if (!found) {
        err << "computer " << args[1] << " not found\n";
        return 1;
      }
      path = *found;
    } else {
      return usage();
    }
    std::vector<std::uint8_t> image;
    if (DWORD e = ReadImage(path, &image)) {
      err << path.string() << ": " << ErrorText(e) << "\n";
      return 1;
    }
    // A Vista-format image is named as such here. ScanEvt would otherwise reject it only as "not a
    // classic event log".
    if (DetectLogFormat(image) == LogFormat::Evtx) {
      err << path.string() << ": a Vista-format log, not a classic one\n";
      return 1;
    }
    // Both helpers fail only when ScanEvt rejects the header.
    DWORD e = verb == "dump" ? DumpEvtImage(image, out) : InfoEvtImage(image, out);
    if (e != ERROR_SUCCESS) {
      err << path.string() << ": not a classic event log\n";
      return 1;
    }
    return 0;
  }

  if (verb == "write") {
    // args[1] is the computer and args[2] the log. Options start at index 3, and records default
    // to the information type and event id 1.
    if (args.size() < 3) return usage();
    EventRecord record;
    record.eventType = EVENTLOG_INFORMATION_TYPE;
    record.eventId = 1;
    for (std::size_t i = 3; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Steps i onto the option's operand only when one exists. A failed parse, or a --type or
      // --category value above 0xFFFF, falls through the chain to the "--" branch and prints
      // usage. For example, "--type 70000" gives exit code 2.
      auto value = [&](DWORD* v) { return i + 1 < args.size() && ParseNumber(args[++i], v); };
      DWORD n = 0;
      if (a == "--source" && i + 1 < args.size()) {
        record.source = args[++i];
      } else if (a == "--type" && value(&n) && n <= 0xFFFF) {
        record.eventType = static_cast<WORD>(n);
      } else if (a == "--category" && value(&n) && n <= 0xFFFF) {
        record.eventCategory = static_cast<WORD>(n);
      } else if (a == "--event-id" && value(&n)) {
        record.eventId = n;
      } else if (a == "--sid" && i + 1 < args.size()) {
        if (!ConvertStringSidToSid(args[++i], &record.sid)) {
          err << "not a SID: " << args[i] << "\n";
          return 2;
        }
      } else if (a.rfind("--", 0) == 0) {
        return usage();
      } else {
        record.strings.push_back(a);
      }
    }
    if (record.source.empty()) return usage();
    // The refusal comes before any write is tried, so a log kept as a Vista-format file is left
    // untouched.
    if (auto vista = VistaLogFile(args[1], args[2])) {
      err << "refused: the " << args[2] << " log of " << args[1] << " is the Vista-format file " << vista->string()
          << ", and records are written only into classic .evt logs; nothing was written\n";
      return 1;
    }
    DWORD number = 0;
    if (DWORD e = WriteEventRecord(args[1], args[2], record, &number)) {
      err << "write failed: " << ErrorText(e) << "\n";
      return 1;
    }
    out << "{\"record\":" << number << "}\n";
    return 0;
  }

  if (verb == "clear" || verb == "backup") {
    std::string backup;
    // clear takes either 3 arguments or 5 with "--backup PATH", and backup requires exactly 4. A
    // plain clear passes an empty backup name.
    if (verb == "clear" && args.size() == 5 && args[3] == "--backup") backup = args[4];
    else if (verb == "backup" && args.size() == 4) backup = args[3];
    else if (!(verb == "clear" && args.size() == 3)) return usage();
    EventLogHandle log = OpenEventLog(args[1], args[2]);
    if (log == 0) {
      err << "cannot open " << args[2] << " on " << args[1] << ": " << ErrorText(GetLastError()) << "\n";
      return 1;
    }
    BOOL ok = verb == "clear" ? ClearEventLog(log, backup) : BackupEventLog(log, backup);
    // The error is taken before CloseEventLog, so nothing the close does to the last error can
    // hide the failure of the clear or backup.
    DWORD e = GetLastError();
    CloseEventLog(log);
    if (!ok) {
      err << verb << " failed: " << ErrorText(e) << "\n";
      return 1;
    }
    return 0;
  }
  return usage();
}

}  // namespace platform
