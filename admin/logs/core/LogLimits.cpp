// Reading and writing a log's size and retention in its computer's registry.
#include "admin/logs/core/LogLimits.h"

#include <algorithm>

#include "admin/core/Domains.h"
#include "admin/core/modMain.h"
#include "config/Reghack.h"

namespace vardel {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;

// Accepts an optional leading '-' followed only by digits. Spaces, a '+' and a lone "-" give
// nullopt. The 12-character cap keeps the value far inside int64, so the loop cannot overflow. For
// example, "-1" gives -1, "0640" gives 640, and "12a" gives nullopt.
std::optional<std::int64_t> Whole(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t v = 0;
  std::size_t i = 0;
  bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

// A value read as text ("123", "-1"); nullopt when missing.
std::optional<std::int32_t> Number(Reghack& registry, platform::HKEY key, std::string_view keyName,
                                   std::string_view value) {
  auto v = Whole(registry.GetRemoteKeyValue(keyName, value, key));
  if (!v) return std::nullopt;
  // Only the low 32 bits are kept. A value stored as the text "4294967295" therefore comes back as
  // -1, which LimitsFromValues reads as NeverOverwrite.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

}  // namespace

std::string EventLogKey(std::string_view logName) {
  return "System\\CurrentControlSet\\Services\\EventLog\\" + std::string(logName);
}

LogLimits LimitsFromValues(std::int32_t maxSize, std::int32_t retention) {
  LogLimits limits;
  // The size is taken as unsigned and divided down, so any remainder is lost. For example, 524288
  // bytes gives 512 KB and 1000 bytes gives 0.
  limits.sizeKb = static_cast<std::uint32_t>(maxSize) / 1024;
  // Only -1 and 0 have special meanings. Every other value, negative ones included, is read as an
  // age in seconds.
  if (retention == -1) {
    limits.retention = LogRetention::NeverOverwrite;
  } else if (retention == 0) {
    limits.retention = LogRetention::OverwriteAsNeeded;
  } else {
    limits.retention = LogRetention::ByAge;
    // Partial days are dropped. For example, 604800 gives 7 days and 86399 gives 0.
    limits.days = static_cast<std::uint32_t>(retention) / kSecondsPerDay;
  }
  return limits;
}

// At the largest size the box allows, 4194240 KB times 1024 is 4294901760, which still fits in 32
// bits.
std::uint32_t MaxSizeValue(const LogLimits& limits) { return limits.sizeKb * 1024u; }

std::uint32_t RetentionValue(const LogLimits& limits) {
  switch (limits.retention) {
    case LogRetention::OverwriteAsNeeded:
      return 0;
    case LogRetention::NeverOverwrite:
      // Number reads this value back as -1, which is why WriteLogLimits compares it against the
      // signed cast.
      return 0xFFFFFFFFu;
    case LogRetention::ByAge:
      break;
  }
  // For example, 7 days gives 604800 seconds. Days that come through DaysTextOnLeave are at most
  // 365, so the result is at most 31536000.
  return limits.days * kSecondsPerDay;
}

std::optional<std::string> SizeTextOnLeave(std::string_view text) {
  auto v = Whole(text);
  if (!v) return std::nullopt;
  // Negative input lands here as well and becomes "64".
  if (*v < kMinLogSizeKb) return std::to_string(kMinLogSizeKb);
  if (*v > kMaxLogSizeKb) return std::to_string(kMaxLogSizeKb);
  // Rounds down to a multiple of 64. For example, 1000 gives 960 (15 × 64), and 4194239 gives
  // 4194176.
  return std::to_string(*v / 64 * 64);
}

std::string DaysTextOnLeave(std::string_view text) {
  auto v = Whole(text);
  // For example, "0", "400", "" and "abc" all give "7". A text with leading zeros such as "030"
  // comes back as "30".
  if (!v || *v < 1 || *v > 365) return "7";
  return std::to_string(*v);
}

std::optional<LogLimits> ReadLogLimits(std::string_view computer, std::string_view logName) {
  Reghack registry;
  std::string server(computer);
  platform::HKEY key = registry.OpenRemoteReg(server, platform::HKEY_LOCAL_MACHINE);
  if (!key) return std::nullopt;
  const std::string keyName = EventLogKey(logName);
  auto maxSize = Number(registry, key, keyName, "MaxSize");
  auto retention = Number(registry, key, keyName, "Retention");
  // The key is closed before the values are checked, so the handle is released even when a value
  // is missing.
  registry.CloseKeyHandle(key);
  if (!maxSize || !retention) return std::nullopt;
  return LimitsFromValues(*maxSize, *retention);
}

bool WriteLogLimits(std::string_view computer, std::string_view logName, const LogLimits& limits,
                    std::string* failure) {
  Reghack registry;
  std::string server(computer);
  platform::HKEY key = registry.OpenRemoteReg(server, platform::HKEY_LOCAL_MACHINE);
  if (!key) {
    if (failure) *failure = "the registry of " + std::string(computer) + " could not be reached";
    return false;
  }
  // Only a log the computer really keeps (its key names the log's file) gets settings:
  // a write would otherwise leave a log key behind that nothing uses.
  if (!RemoteLogExists(computer, logName)) {
    // The open key is closed on this refusal path as well as on the success path.
    registry.CloseKeyHandle(key);
    if (failure) *failure = "the " + std::string(logName) + " log does not exist on " + std::string(computer);
    return false;
  }
  const std::string keyName = EventLogKey(logName);
  // Both values are cast to signed because Number reads them back as signed. This lets the check
  // after writing compare like with like.
  const auto retention = static_cast<std::int32_t>(RetentionValue(limits));
  const auto maxSize = static_cast<std::int32_t>(MaxSizeValue(limits));
  // Retention is written before MaxSize. Because of the &&, MaxSize is not written when the
  // Retention write does not return 1.
  bool ok = registry.SetRemoteKeyValue(keyName, "Retention", RegValue(retention), 4, key) == 1 &&
            registry.SetRemoteKeyValue(keyName, "MaxSize", RegValue(maxSize), 4, key) == 1;
  if (!ok) {
    if (failure) *failure = "the key of the " + std::string(logName) + " log could not be opened for writing";
  } else if (Number(registry, key, keyName, "Retention") != retention ||
             Number(registry, key, keyName, "MaxSize") != maxSize) {
    // Both writes reported success, but reading the values back gave something different, or gave
    // nothing.
    ok = false;
    if (failure) *failure = "the values did not take (you may not have the right to change them)";
  }
  registry.CloseKeyHandle(key);
  return ok;
}

std::vector<std::int32_t> ExistingLogTypes(std::string_view computer) {
  std::vector<std::int32_t> types;
  // Log type t is probed by the name at LogNames[t - 1], so the list comes out in ascending order.
  for (std::int32_t type = 1; type <= 6; ++type)
    if (RemoteLogExists(computer, LogNames[static_cast<std::size_t>(type - 1)])) types.push_back(type);
  return types;
}

SettingsLogChoice ChooseSettingsLog(const std::vector<std::int32_t>& existing, std::int32_t asked,
                                    std::string_view computer) {
  SettingsLogChoice choice;
  // For example, an asked type of 0 or 7 falls back to 1.
  const std::int32_t wanted = asked >= 1 && asked <= 6 ? asked : 1;
  auto exists = [&](std::int32_t type) { return std::find(existing.begin(), existing.end(), type) != existing.end(); };
  // The chosen name is set even when the request is refused, so the refusal text can name the log.
  choice.chosen = LogNames[static_cast<std::size_t>(wanted - 1)];
  if (!exists(wanted)) {
    choice.refusal = "The " + choice.chosen + " event log does not exist on " + std::string(computer) +
                     ".  This can occur if you are trying to view Windows 2000 log settings (e.g. DNS Server, "
                     "Directory Service, File Replication Service) on an NT 4.0 machine.";
    return choice;
  }
  // shown is filled only when the wanted log exists. A refusal leaves it empty.
  for (std::int32_t type = 1; type <= 6; ++type)
    if (exists(type)) choice.shown.push_back(LogNames[static_cast<std::size_t>(type - 1)]);
  return choice;
}

}  // namespace vardel
