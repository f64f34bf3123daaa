// Test sends: each method through the path the engine uses, and an honest result line.
#include "admin/notifications/core/TestSend.h"

#include <array>
#include <cstdio>
#include <thread>

#include "admin/notifications/core/ArchiveTable.h"
#include "config/Settings.h"
#include "messaging/EventArchive.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {

namespace chr = std::chrono;

// Indexed by month number minus one to build the RFC 3164 timestamp.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Registry text is cut at its first NUL, so "host\0\0" becomes "host".
std::string CutAtNul(std::string text) {
  if (std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// What the test modem's callback last saw; the dialog is modal, so one test runs at a time.
platform::DWORD g_callState = 0;

// Picks the success or the failure text, so each result line matches its outcome.
TestStepResult Step(bool ok, const char* success, const char* failure) { return {ok, ok ? success : failure}; }

}  // namespace

void TestModemCallback(platform::DWORD, platform::DWORD message, platform::DWORD_PTR, platform::DWORD_PTR param1,
                       platform::DWORD_PTR, platform::DWORD_PTR) {
  // Only call-state messages are kept, and param1 carries the new state. TestPager polls
  // g_callState until the call settles.
  if (message == platform::LINE_CALLSTATE) g_callState = static_cast<platform::DWORD>(param1);
}

TestSettings ReadTestSettings(Reghack& registry) {
  TestSettings s;
  auto text = [&](std::string_view name) { return CutAtNul(registry.GetKeyValue(kSettingsKey, name)); };
  s.smtpServer = text("SMTPServer");
  s.senderEmail = text("NotifySenderEmail");
  // A missing or non-numeric port falls back to 25.
  s.smtpPort = ReadWholeNumber(text("SMTPPort")).value_or(25);
  // A modem index of 0 turns the pager test off in Run.
  s.dataModemIndex = ReadWholeNumber(text("DataModemIndex")).value_or(0);
  // RFC 3164 headers are used only when the stored text is exactly 1.
  s.useRfc3164 = ReadWholeNumber(text("UseRFC3164")).value_or(0) == 1;
  return s;
}

std::string BuildTestMessage(const TextClock& clock, std::string_view recipient, std::string_view senderEmail,
                             bool closingLine) {
  const std::string crlf = "\r\n";
  std::string text = DateLine(clock.now, clock.zoneBias) + crlf;
  text += "To: " + std::string(recipient) + crlf;
  text += "From: Vardel Notification Engine <" + std::string(senderEmail) + ">" + crlf;
  text += "Subject: Alarm (Notification Test) tripped.  Details follow." + crlf;
  text += crlf;
  text += "If this was a real notification, event details would follow..." + crlf;
  // A line holding only a period ends the body in SMTP's DATA phase. Email passes true and the
  // popup passes false.
  if (closingLine) text += "." + crlf;
  return text;
}

std::string SyslogTestText(std::int32_t priority, bool rfc3164, const TextClock& clock) {
  std::string header;
  // The full RFC 3164 header needs both the setting and a nonzero priority. Priority 0 always gets
  // the short form "<0> ".
  if (rfc3164 && priority != 0) {
    auto days = chr::floor<chr::days>(clock.now);
    chr::year_month_day ymd{days};
    chr::hh_mm_ss hms{clock.now - days};
    char stamp[40];
    const unsigned day = unsigned(ymd.day());
    // A one-digit day is padded with a blank, not a zero, so 5 March reads "Mar  5 09:04:07" and
    // 15 March reads "Mar 15 09:04:07".
    std::snprintf(stamp, sizeof stamp, day < 10 ? "%s  %u %02d:%02d:%02d" : "%s %02u %02d:%02d:%02d",
                  kMonths[unsigned(ymd.month()) - 1], day, int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    std::string host(platform::Trim(clock.hostName));
    // For example, priority 13 with host "SRV1" gives "<13>Mar  5 09:04:07 SRV1 ". An empty or
    // blank host name falls back to VARDEL.
    header = "<" + std::to_string(priority) + ">" + stamp + " " + (host.empty() ? "VARDEL" : host) + " ";
  } else {
    header = "<" + std::to_string(priority) + "> ";
  }
  return header + "Vardel Syslog Notification Test Message:";
}

std::vector<std::string> SplitTrimmed(std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t comma = text.find(',', pos);
    // Empty pieces are kept, so "a, ,b" gives "a", "" and "b", and "a," gives "a" and "".
    parts.emplace_back(platform::Trim(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return parts;
}

NotificationTester::NotificationTester(QuillpostLibrary& post, TestSettings settings, TextClock clock)
    : post_(post), settings_(std::move(settings)), clock_(std::move(clock)) {}

TestStepResult NotificationTester::TestPopup(std::string_view target) {
  // The send counts only when the library is loaded and the call returns at least 1.
  bool ok = post_.loaded() && post_.SendNetPopupAsync(
                                  std::string(target).c_str(),
                                  BuildTestMessage(clock_, target, settings_.senderEmail, false).c_str(), "TEST") >= 1;
  return Step(ok, "Network popup message was sent...", "Network popup message could not be sent!");
}

TestStepResult NotificationTester::TestEmail(std::string_view recipients) {
  bool ok = true;
  // The server text is checked once, and the result is passed with every recipient.
  const int serverIsAddress = IsDottedIPAddress(settings_.smtpServer) ? 1 : 0;
  // Every recipient is tried even after a failure. One failed send turns the whole result into
  // failure.
  for (const std::string& recipient : SplitTrimmed(recipients)) {
    bool sent = post_.loaded() &&
                post_.SendSMTPMessageAsyncCP(settings_.smtpServer.c_str(), serverIsAddress, recipient.c_str(),
                                             settings_.senderEmail.c_str(),
                                             BuildTestMessage(clock_, recipient, settings_.senderEmail, true).c_str(),
                                             "TEST", settings_.smtpPort) >= 1;
    ok = ok && sent;
  }
  return Step(ok, "Email message was sent...", "Email message could not be sent!");
}

TestStepResult NotificationTester::TestSyslog(std::string_view hosts, std::int32_t port, std::int32_t priority) {
  const std::string text = SyslogTestText(priority, settings_.useRfc3164, clock_);
  bool ok = post_.loaded();
  // A single host uses the async send with its own text. A comma list sends to each trimmed host
  // with the plain call, one after another.
  if (ok && hosts.find(',') == std::string_view::npos) {
    const std::string host(hosts);
    ok = post_.SendSysLogMessageAsync(host.c_str(), port, IsDottedIPAddress(host) ? 1 : 0, text.c_str(), "TEST") >= 1;
  } else if (ok) {
    for (const std::string& host : SplitTrimmed(hosts)) {
      bool sent = post_.SendSysLogMessage(host.c_str(), port, IsDottedIPAddress(host) ? 1 : 0, text.c_str()) >= 1;
      ok = ok && sent;
    }
  }
  return Step(ok, "Syslog or Listener Console message was sent...",
              "The Syslog or Listener Console message could not be sent to one or more Listener Console(s) or Syslog "
              "Servers!");
}

TestStepResult NotificationTester::TestDatabase(std::string_view connection, std::string_view table) {
  AlarmRecord row;
  row.EventTime = clock_.now;
  row.Source = "Vardel Service";
  row.TypeOfEvent = "Information";
  row.Category = "None";
  row.EventID = 10;
  row.User = "SYSTEM";
  row.Computer = clock_.hostName;
  row.Description = "This is a test notification entry generated by the Vardel user.";
  row.LogType = 1;
  // A connection text ending in .MDB goes through the Jet insert; any other text goes through the
  // provider insert.
  if (IsAccessPath(connection))
    return Step(InsertEventJet(connection, table, row).ok, "Record placed in Access database successfully...",
                "Record could not be placed in Access database!");
  return Step(InsertEventAdo(connection, table, row).ok, "Record placed in ODBC source successfully...",
              "Record could not be placed in ODBC source!");
}

TestStepResult NotificationTester::TestPager(cvbTAPI& modem, std::string_view number, std::string_view digits,
                                             std::chrono::milliseconds wait) {
  const char* failure =
      "Phone call could not be placed!  The phone line may be in use or the modem may not be responding...";
  // A modem that is already connected is reported as busy and left untouched.
  if (modem.isConnected()) return {false, failure};
  // The state is cleared before dialing so that a state left over from an earlier call cannot end
  // the wait.
  g_callState = 0;
  // The dial string is the number followed directly by the pager digits. A failed connect is still
  // disconnected before returning.
  if (!modem.Connect(std::string(number) + std::string(digits))) {
    modem.Disconnect();
    return {false, failure};
  }
  const auto end = chr::steady_clock::now() + wait;
  auto settled = [] {
    return g_callState == platform::LINECALLSTATE_CONNECTED || g_callState == platform::LINECALLSTATE_DISCONNECTED ||
           g_callState == platform::LINECALLSTATE_BUSY || g_callState == platform::LINECALLSTATE_IDLE;
  };
  // The loop waits until the call settles or the deadline passes. When no line events are pumped,
  // it sleeps 20 ms so it does not spin.
  while (!settled() && chr::steady_clock::now() < end) {
    if (platform::PumpLineEvents() == 0) std::this_thread::sleep_for(chr::milliseconds(20));
  }
  // Only CONNECTED counts as success. Busy, idle, disconnected or a timeout all report failure.
  const bool connected = g_callState == platform::LINECALLSTATE_CONNECTED;
  // The line is always released, whatever the outcome.
  modem.Disconnect();
  if (!connected) return {false, failure};
  return {true, "Phone call to pager was answered; the pager was called..."};
}

std::vector<TestStepResult> NotificationTester::Run(const NotificationFields& f, cvbTAPI* modem,
                                                    std::chrono::milliseconds pagerWait) {
  std::vector<TestStepResult> results;
  // The methods come from the stored bits, not from TypesSupported of the current fields. A filled
  // but unsaved field therefore adds no test, though the values tested are taken from the fields.
  const std::int32_t types = f.storedTypes;
  if (types & kNotifyPopup) results.push_back(TestPopup(f.network));
  if (types & kNotifyEmail) results.push_back(TestEmail(f.recipient));
  if (types & kNotifySyslog) results.push_back(TestSyslog(f.syslogServer, f.syslogPort, f.syslogPriority));
  if (types & kNotifyDatabase) results.push_back(TestDatabase(f.connection, f.table));
  // The pager runs last, and only when a data modem index is set and a modem was passed in.
  if ((types & kNotifyPager) && settings_.dataModemIndex != 0 && modem)
    results.push_back(TestPager(*modem, f.phone, f.pagerString, pagerWait));
  return results;
}

}  // namespace vardel
