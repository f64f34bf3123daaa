// Test sends received by real peers: an SMTP server, UDP syslog listeners, the pop-up
// messenger slot and a modem on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>

#include "admin/notifications/core/TestSend.h"
#include "admin/notifications/core/tests/CoreSite.h"
#include "messaging/tests/TestServers.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/tapi/tests/FakeModem.h"

using namespace vardel;
using namespace std::chrono_literals;
using notifications_test::CoreSite;

namespace {

// Exercises the notification test sends in two ways. First it checks the text builders against a
// fixed clock. Then it runs NotificationTester against live local peers (an SMTP sink, UDP
// receivers, a network-reach mailslot and a fake modem) and checks both each step's result text
// and what each peer received. Clock pins the local time to 14:03:09 on a chosen March 2008 day,
// with a given zone bias and host name, so every expected string can be exact. Tests that need the
// Quillpost library load it from the build tree's lib directory; one test instead checks every
// step when loading fails.
TextClock Clock(int day, std::int32_t bias) {
  TextClock clock;
  clock.now = MakeLocalTime(2008, 3, day, 14, 3, 9);
  clock.zoneBias = bias;
  clock.hostName = "VARDELHOST";
  return clock;
}

std::filesystem::path QuillpostFile() { return std::filesystem::path(VARDEL_BINARY_DIR) / "lib" / "Quillpost.so"; }

}  // namespace

// The bias has the opposite sign to the printed offset: -330 gives +0530 and 300 gives -0500,
// while zero prints +0000. The last argument adds the SMTP end-of-data line "." only when true.
TEST(TestSendTest, DateLineCarriesTheSignedOffsetAndEnglishMonths) {
  struct Case {
    std::int32_t bias;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{{-330, "Date: 05 Mar 2008 14:03:09 +0530"},
                                         {300, "Date: 05 Mar 2008 14:03:09 -0500"},
                                         {-60, "Date: 05 Mar 2008 14:03:09 +0100"},
                                         {0, "Date: 05 Mar 2008 14:03:09 +0000"}}) {
    std::string text = BuildTestMessage(Clock(5, c.bias), "a@corp.example", "vardel@corp.example", true);
    // Only the Date line is compared, which is everything before the first CRLF.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.line);
  }
  EXPECT_EQ(BuildTestMessage(Clock(5, 0), "OPS", "v@corp.example", false),
            "Date: 05 Mar 2008 14:03:09 +0000\r\nTo: OPS\r\nFrom: Vardel Notification Engine <v@corp.example>\r\n"
            "Subject: Alarm (Notification Test) tripped.  Details follow.\r\n\r\n"
            "If this was a real notification, event details would follow...\r\n");
  EXPECT_TRUE(BuildTestMessage(Clock(5, 0), "a", "b", true).ends_with("follow...\r\n.\r\n"));
}

TEST(TestSendTest, SyslogHeaders) {
  // Priority 0 gets the short form, with a space and no timestamp, even with the RFC 3164 flag
  // set. Priority 13 gets "Mmm dd HH:MM:SS host" only when the flag is true, and the day is
  // space-padded to two places (5 gives " 5", 15 gives "15").
  EXPECT_EQ(SyslogTestText(0, true, Clock(5, 0)), "<0> Vardel Syslog Notification Test Message:");
  EXPECT_EQ(SyslogTestText(13, false, Clock(5, 0)), "<13> Vardel Syslog Notification Test Message:");
  EXPECT_EQ(SyslogTestText(13, true, Clock(5, 0)),
            "<13>Mar  5 14:03:09 VARDELHOST Vardel Syslog Notification Test Message:");
  EXPECT_EQ(SyslogTestText(13, true, Clock(15, 0)),
            "<13>Mar 15 14:03:09 VARDELHOST Vardel Syslog Notification Test Message:");
  TextClock nameless = Clock(5, 0);
  nameless.hostName = " ";
  // A host name of one blank falls back to "VARDEL".
  EXPECT_EQ(SyslogTestText(13, true, nameless), "<13>Mar  5 14:03:09 VARDEL Vardel Syslog Notification Test Message:");
  // Entries are comma-separated and trimmed. An empty entry between adjacent commas is kept, but
  // empty input yields no entries at all.
  EXPECT_EQ(SplitTrimmed("a, b,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_TRUE(SplitTrimmed("").empty());
}

TEST(TestSendTest, MailSyslogAndPopupReachTheirPeers) {
  CoreSite site;
  site.AddComputer("OPERATOR");
  messaging_test::SmtpSink smtp;
  messaging_test::UdpReceiver first, second;
  site.SetText("SMTPServer", "127.0.0.1");
  site.SetNumber("SMTPPort", static_cast<std::uint32_t>(smtp.port()));
  site.SetText("NotifySenderEmail", "vardel@corp.example");
  site.SetNumber("UseRFC3164", 1);
  // The settings come back from the registry values just set, which shows the port and the RFC
  // 3164 flag are read from there.
  TestSettings settings = ReadTestSettings(site.registry);
  EXPECT_EQ(settings.smtpPort, smtp.port());
  EXPECT_TRUE(settings.useRfc3164);
  // The slot must exist before Run so that the popup send has a receiver to read from below.
  platform::HANDLE messenger =
      platform::CreateMailslot("\\\\.\\mailslot\\messngr", 0, 5000, platform::MailslotReach::Network);
  ASSERT_NE(messenger, platform::INVALID_HANDLE_VALUE);

  QuillpostLibrary post;
  ASSERT_TRUE(post.Load(QuillpostFile())) << post.error();
  NotificationTester tester(post, settings, Clock(5, -330));
  NotificationFields f;
  f.network = "OPERATOR";
  f.recipient = "first@corp.example, second@corp.example";
  f.syslogServer = "127.0.0.1";
  f.syslogPort = first.port();
  f.syslogPriority = 13;
  f.storedTypes = kNotifyPopup | kNotifyEmail | kNotifySyslog;
  // No TAPI object and no wait, since the pager type is not requested. The results come back in
  // the order popup, email, syslog.
  auto results = tester.Run(f, nullptr, 0ms);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].text, "Network popup message was sent...");
  EXPECT_EQ(results[1].text, "Email message was sent...");
  EXPECT_EQ(results[2].text, "Syslog or Listener Console message was sent...");

  // The recipient list is split, and each address gets its own SMTP transaction. Arrival order is
  // not fixed, so the mails are sorted by first recipient.
  auto mails = smtp.WaitFor(2);
  ASSERT_EQ(mails.size(), 2u);
  std::sort(mails.begin(), mails.end(), [](auto& a, auto& b) { return a.to.front() < b.to.front(); });
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"first@corp.example"});
  EXPECT_EQ(mails[1].to, std::vector<std::string>{"second@corp.example"});
  EXPECT_EQ(mails[0].from, "vardel@corp.example");
  EXPECT_NE(mails[1].data.find("To: second@corp.example\r\n"), std::string::npos) << mails[1].data;
  // The message starts with the tester's clock, whose bias of -330 prints as +0530.
  EXPECT_EQ(mails[0].data.rfind("Date: 05 Mar 2008 14:03:09 +0530\r\n", 0), 0u) << mails[0].data;

  // The RFC 3164 form is used because settings.useRfc3164 is set; priority 13 comes from the
  // fields.
  EXPECT_EQ(first.Receive(), "<13>Mar  5 14:03:09 VARDELHOST Vardel Syslog Notification Test Message:");

  std::string popup(8192, '\0');
  platform::DWORD read = 0;
  ASSERT_TRUE(platform::ReadFile(messenger, popup.data(), static_cast<platform::DWORD>(popup.size()), &read));
  popup.resize(read);
  // The popup carries the non-SMTP form of the test message, addressed to the network name.
  EXPECT_NE(popup.find(BuildTestMessage(Clock(5, -330), "OPERATOR", "vardel@corp.example", false)), std::string::npos)
      << popup;
  platform::CloseHandle(messenger);

  // Several hosts go one by one; a host that does not resolve fails the step, the others
  // still get their datagram.
  TestStepResult several = tester.TestSyslog("127.0.0.1, no-such-host.invalid ,127.0.0.1", second.port(), 0);
  EXPECT_FALSE(several.ok);
  EXPECT_EQ(several.text,
            "The Syslog or Listener Console message could not be sent to one or more Listener Console(s) or Syslog "
            "Servers!");
  EXPECT_EQ(second.Receive(), "<0> Vardel Syslog Notification Test Message:");
  EXPECT_EQ(second.Receive(), "<0> Vardel Syslog Notification Test Message:");
}

TEST(TestSendTest, WithoutTheLibraryEveryStepFailsPlainly) {
  QuillpostLibrary missing;
  EXPECT_FALSE(missing.Load("/nonexistent/Quillpost.so"));
  // Default settings are used and the library failed to load, so each step reports its failure
  // text rather than throwing.
  NotificationTester tester(missing, {}, Clock(5, 0));
  EXPECT_EQ(tester.TestPopup("OPS").text, "Network popup message could not be sent!");
  EXPECT_EQ(tester.TestEmail("a@b").text, "Email message could not be sent!");
  EXPECT_FALSE(tester.TestSyslog("127.0.0.1", 514, 0).ok);
  EXPECT_TRUE(tester.TestEmail("").ok);  // no recipient: nothing to send
}

TEST(TestSendTest, PagerReportsWhetherTheCallWasAnswered) {
  CoreSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, ModemRegistryKey(0), "FriendlyName", "Pager Modem");
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, ModemRegistryKey(0), "AttachedTo", modem.devicePath());
  site.SetNumber("DataModemIndex", 1);
  QuillpostLibrary none;
  NotificationTester tester(none, ReadTestSettings(site.registry), Clock(5, 0));
  cvbTAPI tapi(TestModemCallback);
  ASSERT_TRUE(tapi.SetModemToUse(0));

  // Replies are used in dial order: CONNECT answers the Run call and BUSY answers the direct
  // TestPager call.
  modem.SetDialReplies({"CONNECT", "BUSY"});
  NotificationFields f;
  f.phone = "5551234";
  f.pagerString = ",,911";
  f.storedTypes = kNotifyPager;
  auto results = tester.Run(f, &tapi, 10s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok) << results[0].text;
  // After a page is answered the call is not left connected.
  EXPECT_FALSE(tapi.isConnected());
  // The dial command is ATDT followed by the phone number and the pager string, joined with no
  // separator.
  EXPECT_EQ(modem.Commands().front(), "ATDT5551234,,911");

  TestStepResult busy = tester.TestPager(tapi, "5551234", "", 10s);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.text,
            "Phone call could not be placed!  The phone line may be in use or the modem may not be responding...");
  EXPECT_FALSE(tapi.isConnected());
}
