/*
 * Tests the three senders and their helpers. SendSmtp runs a full SMTP dialogue against SmtpSink
 * or a FaultServer, SendSyslog sends one UDP datagram to a UdpReceiver, and SendPopup writes to
 * the messenger mailslot. SendSmtp returns 1 on delivery, -1 when the host cannot be resolved or
 * reached, and -2 when the server refuses or breaks off or an address is unusable. SendSyslog
 * gives -1 for bad hosts and -2 for oversized datagrams, and SendPopup gives 0 for anything it
 * cannot deliver. PrepareMailData and FoldHeaderValue are checked on their own for the wire form
 * of mail data.
 */
#include "messaging/Senders.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "messaging/tests/TestServers.h"
#include "platform/core/Handle.h"
#include "platform/core/Text.h"
#include "platform/mailslot/Mailslot.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using messaging_test::FaultServer;
using messaging_test::SmtpSink;
using messaging_test::UdpReceiver;

namespace {

// The mail mixes CR LF with bare LF, has lines starting with one or two dots and a lone dot
// mid-body, and ends with the closing dot line.
const std::string kMail =
    "From: vardel@example.test\r\n"
    "To: admin@example.test\r\n"
    "Subject: Alarm\r\n"
    "\r\n"
    "Event details follow:\r\n"
    ".hidden line\r\n"
    "..two dots\r\n"
    "bare\nlf then\n.\nstill data\r\n"
    ".\r\n";

// What the server must hold after the dialogue: line ends made CR LF, nothing lost.
const std::string kMailReceived =
    "From: vardel@example.test\r\n"
    "To: admin@example.test\r\n"
    "Subject: Alarm\r\n"
    "\r\n"
    "Event details follow:\r\n"
    ".hidden line\r\n"
    "..two dots\r\n"
    "bare\r\nlf then\r\n.\r\nstill data\r\n";

}  // namespace

TEST(SmtpDialogueTest, DeliversEnvelopeAndDataIntactToARealServer) {
  SmtpSink sink;
  // The arguments are the server, whether it is a numeric address, the recipient, the sender, the
  // data and the port; the second send goes by name.
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "admin@example.test", "vardel@example.test", kMail, sink.port()), 1);
  EXPECT_EQ(SendSmtp("localhost", false, "second@example.test", "vardel@example.test", kMail, sink.port()), 1);
  auto mails = sink.WaitFor(2);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].from, "vardel@example.test");
  ASSERT_EQ(mails[0].to.size(), 1u);
  EXPECT_EQ(mails[0].to[0], "admin@example.test");
  EXPECT_EQ(mails[0].data, kMailReceived);
  EXPECT_EQ(mails[1].to[0], "second@example.test");
  EXPECT_EQ(mails[1].data, kMailReceived);
}

TEST(SmtpDialogueTest, DataWithoutClosingLineStillEndsTheDialogue) {
  SmtpSink sink;
  // With no closing dot line, the dialogue adds the line end and the terminator itself, so the
  // sink gets the text plus CR LF.
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "a@example.test", "b@example.test", "Subject: x\r\n\r\nno end", sink.port()), 1);
  auto mails = sink.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].data, "Subject: x\r\n\r\nno end\r\n");
}

TEST(SmtpDialogueTest, ABareLineEndInAHeaderCannotAddAHeader) {
  SmtpSink sink;
  // The bare LF and bare CR inside the header block each turn into a blank, so Bcc and X-Evil stay
  // part of the Subject value.
  std::string data = "Subject: Alarm text\nBcc: victim@example.test\rX-Evil: 1\r\n\r\nbody\r\n.\r\n";
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "a@example.test", "b@example.test", data, sink.port()), 1);
  auto mails = sink.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].data, "Subject: Alarm text Bcc: victim@example.test X-Evil: 1\r\n\r\nbody\r\n");
}

TEST(SmtpDialogueTest, AddressesThatWouldBreakTheCommandLineAreRefusedUnsent) {
  SmtpSink sink;
  const std::string tooLong(4090, 'a');
  // A recipient or sender carrying CR LF, a bare LF or 4090 characters is refused with -2 in
  // either position.
  for (const std::string& to : {std::string("a@x.test>\r\nRCPT TO:<b@x.test"), std::string("a@x\ntest"), tooLong}) {
    EXPECT_EQ(SendSmtp("127.0.0.1", true, to, "b@example.test", kMail, sink.port()), -2) << to.substr(0, 20);
    EXPECT_EQ(SendSmtp("127.0.0.1", true, "b@example.test", to, kMail, sink.port()), -2);
  }
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "ok@example.test", "b@example.test", kMail, sink.port()), 1);
  auto mails = sink.WaitFor(1);
  // Only the valid send reached the sink, so the refused sends delivered no mail at all.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to[0], "ok@example.test");
}

TEST(SmtpDialogueTest, EveryRefusingOrBrokenServerGivesMinusTwoInBoundedTime) {
  struct Case {
    const char* mode;
    std::int32_t expected;
  };
  // Every refusal, a closed connection and a silent server give -2; only split-ok succeeds.
  const Case cases[] = {
      {"refuse-greeting", -2}, {"refuse-helo", -2}, {"refuse-mail", -2}, {"refuse-rcpt", -2},
      {"refuse-data", -2},     {"refuse-end", -2},  {"multiline-refuse", -2}, {"close", -2},
      {"silent", -2},          {"split-ok", 1},
  };
  // Short timeouts bound the silent case, and each case must end within 10 seconds.
  SendTimeouts shortTimeouts;
  shortTimeouts.connectMs = 2000;
  shortTimeouts.stepMs = 1500;
  shortTimeouts.dataEndMs = 1500;
  for (const auto& c : cases) {
    auto server = FaultServer(c.mode);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendSmtp("127.0.0.1", true, "to@example.test", "from@example.test", kMail, server.port(),
                       shortTimeouts),
              c.expected)
        << c.mode;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.mode;
  }
}

TEST(SmtpDialogueTest, ConnectionAndNameFailuresGiveMinusOne) {
  // An unused port, an unresolvable name, non-numeric text flagged as an address and an empty
  // server all give -1.
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "a@x.test", "b@x.test", kMail, messaging_test::UnusedPort()), -1);
  EXPECT_EQ(SendSmtp("no-such-host.invalid", false, "a@x.test", "b@x.test", kMail, 25), -1);
  EXPECT_EQ(SendSmtp("not an address", true, "a@x.test", "b@x.test", kMail, 25), -1);
  EXPECT_EQ(SendSmtp("", false, "a@x.test", "b@x.test", kMail, 25), -1);
}

TEST(PrepareMailDataTest, StuffsDotsNormalisesLineEndsAndEndsOnce) {
  struct Case {
    std::string data;
    std::string wire;
  };
  // Empty data becomes just the terminator, missing line ends are added, and lines starting with a
  // dot are stuffed. Bare LF and bare CR in the body become CR LF, while a bare LF in the header
  // block before the first empty line becomes a blank. When two dot lines end the data, only the
  // last counts as the terminator and the first is stuffed to two dots.
  const Case cases[] = {
      {"", ".\r\n"},
      {".\r\n", ".\r\n"},
      {"a\r\n.\r\n", "a\r\n.\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {"a", "a\r\n.\r\n"},
      {"\r\n.x\r\n.\r\n", "\r\n..x\r\n.\r\n"},
      {"\r\nbody\n.\nmore\r\n.\r\n", "\r\nbody\r\n..\r\nmore\r\n.\r\n"},
      {"\r\nbody\r.\rmore", "\r\nbody\r\n..\r\nmore\r\n.\r\n"},
      {"\r\na\r\n.\r\n.\r\n", "\r\na\r\n..\r\n.\r\n"},
      {"S: a\nB: b\r\n\r\nx\ny\r\n.\r\n", "S: a B: b\r\n\r\nx\r\ny\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareMailData(c.data), c.wire) << c.data;
}

// The lines of wire without their CR LF, the closing "." line left out.
std::vector<std::string> WireLines(const std::string& wire) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Any text after the last CR LF would not be returned.
  for (std::size_t end; (end = wire.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(wire.substr(start, end - start));
  // The last complete line is the closing dot, which the caller does not check.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

TEST(PrepareMailDataTest, NoLineOnTheWireExceedsWhatAServerTakes) {
  const std::string e = "\xC3\xA9";  // a two-byte character
  std::string manyE;
  for (int i = 0; i < 700; ++i) manyE += e;
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"exactly 998", std::string(998, 'a')},
      {"999", std::string(999, 'a')},
      {"three thousand", std::string(3000, 'x')},
      {"two-byte characters", manyE},
      {"a dot where the break falls", std::string(998, 'b') + "." + std::string(10, 'c')},
      {"a leading dot", "." + std::string(1500, 'd')},
  };
  for (const auto& c : cases) {
    // The same long text serves as a header value and as a body line, so both header folding and
    // body line breaking are checked.
    std::string wire = PrepareMailData("Subject: " + c.line + "\r\n\r\n" + c.line + "\r\n");
    std::string header, body;
    bool inBody = false;
    for (const std::string& line : WireLines(wire)) {
      // A line may hold at most 998 bytes, not counting its CR LF.
      EXPECT_LE(line.size(), 998u) << c.name;
      // Every line ends on a whole character.
      EXPECT_EQ(platform::Utf8ToUtf16(line).find(u'\uFFFD'), std::u16string::npos) << c.name;
      if (line.empty()) {
        inBody = true;
        continue;
      }
      if (inBody) {
        // A line starting with a dot was stuffed, so one dot is dropped to recover the body. This
        // also holds when a break puts a dot at the start of a line.
        body += line.starts_with(".") ? line.substr(1) : line;
      } else {
        EXPECT_TRUE(header.empty() || line.starts_with(" ")) << c.name << ": a folded header goes on with a blank";
        // Continuation lines start with one blank, which is removed when rejoining.
        header += header.empty() ? line : line.substr(1);
      }
    }
    // The rejoined pieces must equal the input exactly, so a break may add only line ends and
    // folding blanks.
    EXPECT_EQ(header, "Subject: " + c.line) << c.name;
    EXPECT_EQ(body, c.line) << c.name;
  }
}

TEST(SmtpDialogueTest, AMailWithAVeryLongLineIsAccepted) {
  SmtpSink sink;
  std::string description(3000, 'v');
  std::string data = "Subject: Alarm\r\n\r\nDescription: " + description + "\r\n";
  EXPECT_EQ(SendSmtp("127.0.0.1", true, "a@example.test", "b@example.test", data, sink.port()), 1);
  auto mails = sink.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  std::string joined;
  for (char ch : mails[0].data.substr(mails[0].data.find("Description: ")))
    if (ch != '\r' && ch != '\n') joined += ch;
  // CR and LF are dropped from the received text, since the long line arrives broken into shorter
  // ones.
  EXPECT_EQ(joined, "Description: " + description);
}

TEST(PrepareMailDataTest, FoldHeaderValueTurnsEveryLineEndIntoOneBlank) {
  // CR LF counts as one line end and gives one blank, as do a lone CR and a lone LF.
  EXPECT_EQ(FoldHeaderValue("a\r\nBcc: x\ry\nz"), "a Bcc: x y z");
  EXPECT_EQ(FoldHeaderValue("plain"), "plain");
}

TEST(SyslogDatagramTest, ArrivesByteForByteByAddressAndByName) {
  testing_support::TempSite site;
  auto console = site.AddComputer("CONSOLE7");
  // CONSOLE7 gets an address in the site's host.ini, and name lookups find it regardless of case.
  std::ofstream(console / "host.ini") << "[Host]\r\nAddress=127.0.0.1\r\n";
  UdpReceiver receiver;
  // The message has quotes, a CR LF, a control byte and a 0xFF byte, and all of them must arrive
  // unchanged.
  const std::string message = "<13>Vardel Event 4625: caf\xc3\xa9 \"x\"\r\nline two\x01\xff";
  struct Form {
    const char* host;
    bool isAddress;
  };
  // Address text flagged as a name still resolves.
  for (const Form form : {Form{"127.0.0.1", true}, Form{"127.0.0.1", false}, Form{"localhost", false},
                          Form{"CONSOLE7", false}, Form{"console7", false}}) {
    EXPECT_EQ(SendSyslog(form.host, receiver.port(), form.isAddress, message), 1) << form.host;
    EXPECT_EQ(receiver.Receive(), message) << form.host;
  }
  EXPECT_EQ(SendSyslog("127.0.0.1", receiver.port(), true, ""), 1);
  EXPECT_EQ(receiver.Receive(), "");
  // A zero byte is embedded, so the string's length, not a terminator, sets the datagram size.
  std::string withZero("a\0b", 3);
  // Setting a bit above the 16-bit range still reaches the receiver, so only the low 16 bits of
  // the port count.
  EXPECT_EQ(SendSyslog("127.0.0.1", receiver.port() | 0x10000, true, withZero), 1);
  EXPECT_EQ(receiver.Receive(), withZero);
}

TEST(SyslogDatagramTest, BadHostsGiveMinusOneAndOversizedDatagramsMinusTwo) {
  testing_support::TempSite site;
  UdpReceiver receiver;
  EXPECT_EQ(SendSyslog("no-such-host.invalid", receiver.port(), false, "x"), -1);
  EXPECT_EQ(SendSyslog("localhost", receiver.port(), true, "x"), -1);
  EXPECT_EQ(SendSyslog("300.1.2.3", receiver.port(), true, "x"), -1);
  EXPECT_EQ(SendSyslog("", receiver.port(), false, "x"), -1);
  // 70000 bytes exceed the largest UDP datagram, so the send gives -2 and nothing arrives.
  EXPECT_EQ(SendSyslog("127.0.0.1", receiver.port(), true, std::string(70000, 'x')), -2);
  EXPECT_EQ(receiver.Receive(200), std::nullopt);
}

namespace {

std::string ReadSlot(platform::HANDLE slot) {
  std::string buffer(20000, '\0');
  platform::DWORD read = 0;
  if (!platform::ReadFile(slot, buffer.data(), static_cast<platform::DWORD>(buffer.size()), &read)) return "<none>";
  buffer.resize(read);
  return buffer;
}

}  // namespace

TEST(NetPopupTest, GoesToTheMessengerMailslotOfTheTargetComputer) {
  // HERE names the local computer, which appears as the sender name in each mailslot message.
  testing_support::TempSite site("HERE");
  std::ofstream(site.root() / "site.ini") << "[Network]\nBroadcastAddress=127.255.255.255\nBroadcastPort="
                                          << messaging_test::UnusedUdpPort() << "\n";
  // OTHER resolves to the loopback address, where the test's mailslot listens.
  std::ofstream(site.AddComputer("OTHER") / "host.ini") << "[Host]\nAddress=127.0.0.1\n";
  platform::HANDLE slot = platform::CreateMailslot("\\\\.\\mailslot\\messngr", 0, 3000, platform::MailslotReach::Network);
  ASSERT_NE(slot, platform::INVALID_HANDLE_VALUE);

  const std::string message = "Alarm: Logon failure\r\ncaf\xc3\xa9";
  EXPECT_EQ(SendPopup("OTHER", message), 1);
  // Each message is the sender name, the recipient as given and the text, each ended by a zero
  // byte.
  EXPECT_EQ(ReadSlot(slot), std::string("HERE\0OTHER\0", 11) + message + '\0');
  EXPECT_EQ(SendPopup("here", "local"), 1);
  // The recipient keeps the caller's case, here lower case.
  EXPECT_EQ(ReadSlot(slot), std::string("HERE\0here\0local\0", 16));

  const std::string longest(kPopupMessageMax, 'm');
  // A text of exactly kPopupMessageMax is still sent whole.
  EXPECT_EQ(SendPopup("OTHER", longest), 1);
  EXPECT_EQ(ReadSlot(slot), std::string("HERE\0OTHER\0", 11) + longest + '\0');
  platform::CloseHandle(slot);
}

TEST(NetPopupTest, RefusesWhatCannotBeDelivered) {
  testing_support::TempSite site("HERE");
  struct Case {
    std::string to;
    std::string message;
  };
  const Case cases[] = {
      {"NOBODY", "no such computer"},
      {"", "no recipient"},
      {std::string(kPopupRecipientMax + 1, 'R'), "recipient too long"},
      {"HERE", std::string(kPopupMessageMax + 1, 'm')},
      {"HERE\\mailslot\\VDNotQueue", "a path"},
      {"*", "a broadcast"},
  };
  // Unknown computers, an empty or too long recipient, a too long text, a recipient holding a
  // mailslot path and the broadcast name * are all refused with 0.
  for (const auto& c : cases) EXPECT_EQ(SendPopup(c.to, c.message), 0) << c.message;
  // Both limits are inclusive.
  EXPECT_TRUE(PopupTextsFit(std::string(kPopupRecipientMax, 'R'), std::string(kPopupMessageMax, 'm')));
  // Limits count UTF-16 units, as the messaging buffers do: "é" is one unit, two bytes.
  std::string accented;
  for (std::size_t i = 0; i < kPopupMessageMax; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(PopupTextsFit("x", accented));
  EXPECT_FALSE(PopupTextsFit("x", accented + "\xc3\xa9"));
}
