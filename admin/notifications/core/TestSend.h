// The test send of one notification: one message by each of its methods through the
// real paths (the messaging library, the archive insert, the pager modem), each
// reported by its outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/notifications/core/NotificationRows.h"
#include "config/Reghack.h"
#include "messaging/NotificationTexts.h"
#include "messaging/QuillpostLibrary.h"
#include "messaging/cvbTAPI.h"

namespace vardel {

/// The settings a test send reads.
struct TestSettings {
  std::string smtpServer;
  std::int32_t smtpPort = 25;
  std::string senderEmail;
  std::int32_t dataModemIndex = 0;
  bool useRfc3164 = false;
};

/// Reads the settings; an absent or unreadable number keeps its default (port 25, no
/// modem, no RFC 3164 header).
TestSettings ReadTestSettings(Reghack& registry);

/// The test text of e-mail (closingLine: the SMTP data's final ".") and pop-up: the Date
/// line with English month names and the signed zone offset, To, From, Subject, an empty
/// line and the fixed sentence, each line ended by CR LF.
std::string BuildTestMessage(const TextClock& clock, std::string_view recipient, std::string_view senderEmail,
                             bool closingLine);
/// The syslog test datagram: "<priority>" and, in the RFC 3164 form (rfc3164 and a
/// priority other than 0), the time stamp and host word, then the fixed text.
std::string SyslogTestText(std::int32_t priority, bool rfc3164, const TextClock& clock);
/// The parts of a comma-separated list, each trimmed of blanks; none for an empty text.
std::vector<std::string> SplitTrimmed(std::string_view text);

/// One step's result line.
struct TestStepResult {
  bool ok = false;
  std::string text;
};

/// Runs the steps of one notification. The library and modem are the caller's; a
/// library that did not load fails every step that needs it.
class NotificationTester {
 public:
  NotificationTester(QuillpostLibrary& post, TestSettings settings, TextClock clock);

  TestStepResult TestPopup(std::string_view target);
  TestStepResult TestEmail(std::string_view recipients);
  TestStepResult TestSyslog(std::string_view hosts, std::int32_t port, std::int32_t priority);
  /// The test row into the archive table: the Jet path for an Access file, the ODBC
  /// path otherwise; every value is bound.
  TestStepResult TestDatabase(std::string_view connection, std::string_view table);
  /// Dials number and digits on modem and waits (at most wait) for the call's outcome:
  /// success only when the call connected; the call is hung up either way.
  TestStepResult TestPager(cvbTAPI& modem, std::string_view number, std::string_view digits,
                           std::chrono::milliseconds wait);

  /// The steps the notification's methods call for, in the fixed order (pop-up, e-mail,
  /// syslog, database, pager); the pager only with a modem configured and given.
  std::vector<TestStepResult> Run(const NotificationFields& fields, cvbTAPI* modem,
                                  std::chrono::milliseconds pagerWait);

 private:
  QuillpostLibrary& post_;
  TestSettings settings_;
  TextClock clock_;
};

/// The line callback of the test's modem: records the call states that PumpLineEvents
/// delivers, so that TestPager sees the outcome.
void TestModemCallback(platform::DWORD device, platform::DWORD message, platform::DWORD_PTR instance,
                       platform::DWORD_PTR param1, platform::DWORD_PTR param2, platform::DWORD_PTR param3);

}  // namespace vardel
