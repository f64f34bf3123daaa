// Scanning statistics and the live check of a watched log's computer.
#include "admin/logs/core/TargetChecks.h"

#include <arpa/inet.h>

#include <array>
#include <cstdio>

#include "admin/core/ComputerNames.h"
#include "admin/logs/core/FirstBookmark.h"
#include "config/Stamps.h"
#include "platform/core/LastError.h"
#include "platform/icmp/Icmp.h"

namespace vardel {

namespace {

// Each log's statistics are values under this key, named by the log's idName followed by a suffix
// such as _LastScan.
constexpr std::string_view kStatisticsKey = "Software\\QuillonSoft\\Vardel\\Statistics";

// Trailing NUL characters are stripped so that a value holding only terminators reads as empty and
// counts as missing.
std::string Value(Reghack& registry, std::string_view idName, std::string_view suffix) {
  std::string text = registry.GetKeyValue(kStatisticsKey, std::string(idName) + std::string(suffix));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The whole text must be a number, otherwise the result is 0. For example, "12x" stops at the x,
// so used differs from size and it gives 0. An empty text or an out-of-range number throws inside
// stoll and also gives 0.
std::int64_t Whole(const std::string& text) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    return used == text.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

// An empty or unparsable stamp becomes "(not recorded)". Otherwise the month, day and hour have no
// padding, and minutes and seconds get two digits.
std::string StampText(const std::string& stamp) {
  auto when = ParseStamp(stamp);
  if (!when) return "(not recorded)";
  // The system's general date-and-time form: month/day/year hour:minute:second.
  const auto days = std::chrono::floor<std::chrono::days>(*when);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{*when - days};
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%d %d:%02d:%02d", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

// The address is already in network byte order, so it goes to inet_ntop unchanged.
std::string DottedAddress(std::uint32_t networkOrder) {
  in_addr a{};
  a.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

// Rounds to two decimals and then drops a single leading zero. For example, 0.5 becomes "0.50" and
// then ".50", and 12.345 becomes "12.35"; values of 1 or more are unchanged.
std::string FormatEventsPerSecond(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  return s;
}

std::vector<std::string> ScanStatisticsLines(Reghack& registry, std::string_view idName) {
  const std::string lastScan = Value(registry, idName, "_LastScan");
  const std::string lastCheck = Value(registry, idName, "_LastCheck");
  // Statistics count as absent only when both stamps are empty. If just one is missing, it shows
  // as "(not recorded)" and the counts are still reported.
  if (lastScan.empty() && lastCheck.empty()) return {"No statistics found for this log."};
  std::vector<std::string> lines;
  lines.push_back("The last check of this log occurred at: " + StampText(lastCheck));
  lines.push_back("The last scan of new entries in this log occurred at: " + StampText(lastScan));
  const std::int64_t events = Whole(Value(registry, idName, "_NumEvents"));
  std::int64_t seconds = Whole(Value(registry, idName, "_ScanTime"));
  lines.push_back(std::to_string(events) + " event log entries were examined during the last scan.");
  // A missing, unreadable or zero scan time counts as one second so the division cannot be by
  // zero. For example, 250 events over 0 seconds gives "250.00".
  if (seconds == 0) seconds = 1;
  lines.push_back("Scanning speed: " + FormatEventsPerSecond(static_cast<double>(events) / static_cast<double>(seconds)) +
                  " events scanned per second.");
  return lines;
}

void CheckTargetLines(std::string_view computer, std::string_view logName, const TargetCheckOptions& options) {
  // Without a line callback, the lines are dropped but the echoes and reads still happen.
  auto add = [&](const std::string& text) {
    if (options.line) options.line(text);
  };
  const std::string pc(computer);
  if (!options.pingTest) {
    add("ICMP Echo (Ping) testing is disabled.  Therefore, no computer and log information will be displayed.");
    return;
  }
  add("Pinging " + pc + " 3 times with 64 bytes of data...");
  int answers = 0;
  // Leading backslashes are removed before resolving, so "\\SRV" and "SRV" resolve alike. An
  // address of 0 is treated as unresolved.
  const std::uint32_t address = platform::ResolveComputerAddress(StripBackslashes(computer));
  platform::IcmpHandle icmp = address ? platform::IcmpCreateFile() : platform::INVALID_ICMP_HANDLE;
  if (!address) {
    add("Error during ping attempt: the name " + pc + " could not be resolved to an address.");
  } else if (icmp == platform::INVALID_ICMP_HANDLE) {
    add("Error during ping attempt: no ICMP socket could be opened (" +
        std::string(platform::Win32ErrorName(platform::GetLastError())) + ").");
  } else {
    std::array<std::uint8_t, 64> data{};
    // The 64-byte payload cycles through the 23 letters from 'a' to 'w'.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 23);
    // Any failed send or non-success status is reported as "Request timeout", whatever the cause.
    for (int attempt = 0; attempt < 3; ++attempt) {
      platform::ICMP_ECHO_REPLY reply;
      if (platform::IcmpSendEcho(icmp, address, data, options.echoTimeoutMs, &reply) > 0 &&
          reply.Status == platform::IP_SUCCESS) {
        ++answers;
        add("Ping reply from " + DottedAddress(reply.Address) + ", Response Time=" +
            std::to_string(reply.RoundTripTime) + "ms");
      } else {
        add("Request timeout");
      }
    }
    // The handle is closed only in the branch that opened it.
    platform::IcmpCloseHandle(icmp);
  }
  // answers stays 0 after a resolution or socket error too, so those cases also end here.
  if (answers == 0) {
    add(pc + " did not respond to 3 ping attempts.  The computer may be offline, or ICMP may be disabled/blocked.");
    return;
  }
  add(std::string(100, '-'));

  std::string server = pc;
  Reghack registry;
  // A null key means the remote registry could not be opened. The product name has trailing NULs
  // stripped like Value, and the key is closed after the read.
  if (platform::HKEY key = registry.OpenRemoteReg(server, platform::HKEY_LOCAL_MACHINE)) {
    std::string product =
        registry.GetRemoteKeyValue("Software\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", key);
    while (!product.empty() && product.back() == '\0') product.pop_back();
    add(pc + " is running " + product);
    registry.CloseKeyHandle(key);
  } else {
    add("The operating system running on " + pc + " could not be determined.");
  }

  const std::string log(logName);
  // The same reading as a new registration's: through the reader the version calls for,
  // and never making the log's file.
  const auto reading = ReadFirstBookmark(computer, logName, options.major, options.isVistaHost, options.channelReader);
  // A missing reading and an unreadable one get the same line. The oldest record number is shown
  // only when there are records.
  if (!reading || !reading->readable) {
    add("The number of entries in the " + log + " log on " + pc + " could not be determined.");
    return;
  }
  add("The " + log + " log on " + pc + " contains " + std::to_string(reading->records) + " records.");
  if (reading->records > 0) add("Its oldest record is number " + std::to_string(reading->oldest) + ".");
}

}  // namespace vardel
