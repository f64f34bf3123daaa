/*
 * Tests the channel that carries texts between processes over mailslots. A text too long for one
 * 401-byte message is cut into parts, each headed "*number-index-count-", and the reading end
 * joins them back. The tests sometimes open a raw mailslot (CreateMailslot, Drain, WriteRaw) to
 * see the bytes actually sent or to inject malformed ones. ReadMessages empties its vector, puts
 * an empty string at index 0 and appends texts after it, single messages first and joined texts
 * after. Other tests cover the limits on texts being joined, expiry, number wrap-around, how the
 * Scanner, Service and Notifier builds differ, and who sent each text.
 */
#include "common/cvbMailslot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ChannelNames.h"
#include "platform/core/LastError.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/mutex/Mutex.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;
using vardel::cvbMailslot;
using vardel::kConsoleMailslot;
using vardel::kJobDoneSlotName;
using vardel::kJobDoneMutexName;
using vardel::kNotificationQueueName;
using vardel::kSweepMutexName;
using vardel::ScanQueueName;
namespace part = vardel::mailslot_part;
using Build = cvbMailslot::Build;

// A temporary site whose domain broadcasts use a port of this test run alone, so that
// the consoles' servers made here hear no other run's broadcasts.
struct TestSite : testing_support::TempSite {
  TestSite() {
    // The port is 30000 + pid % 20000, always between 30000 and 49999; a process with pid 12345
    // broadcasts on 42345.
    std::ofstream(root() / "site.ini") << "[Network]\nBroadcastPort=" << 30000 + ::getpid() % 20000 << "\n";
  }
};

// A text of length bytes that shows where each byte came from.
std::string Text(std::size_t length, char seed = 'a') {
  std::string text;
  // Each byte is seed plus its position modulo 26, so Text(3) is "abc" and byte 26 is 'a' again;
  // with seed 'A' the letters are upper case.
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(seed + i % 26));
  return text;
}

// Reads raw messages from a platform server end: what went over the wire.
std::vector<std::string> Drain(HANDLE server) {
  std::vector<std::string> messages;
  DWORD next = 0;
  // The third output of GetMailslotInfo is the size of the next waiting message. The loop ends
  // when nothing waits or the call fails, and each message is read whole, zero byte included.
  while (GetMailslotInfo(server, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE) {
    std::string buffer(next, '\0');
    DWORD read = 0;
    if (!ReadFile(server, buffer.data(), next, &read)) break;
    messages.push_back(buffer);
  }
  return messages;
}

// Writes raw bytes (the zero byte only when given) as one mailslot message.
void WriteRaw(HANDLE client, const std::string& bytes) {
  // Called with a null byte count; a failed assertion returns only from this helper, not from the
  // test.
  ASSERT_TRUE(WriteFile(client, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr));
}

// The cases fix where chunks are cut: 770 bytes still fit in two parts (384 + 386), while 771
// needs a third (384 + 385 + 2). A message is its header, its chunk and the zero byte. "*1-0-2-"
// is 7 bytes, giving 8 + chunk; a five-digit number adds 4 more, giving 12 + chunk.
TEST(MailslotPartTest, ChunkRule) {
  struct Case {
    std::size_t length;
    std::int16_t number;
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> messageBytes;  // with the zero byte
  } cases[] = {
      {401, 1, {384, 17}, {8 + 384, 8 + 17}},
      {770, 1, {384, 386}, {8 + 384, 8 + 386}},
      {770, 10000, {384, 386}, {12 + 384, 12 + 386}},  // the five-digit number: 398 bytes
      {771, 7, {384, 385, 2}, {8 + 384, 8 + 385, 8 + 2}},
      {1155, 30000, {384, 385, 386}, {12 + 384, 12 + 385, 12 + 386}},
  };
  for (const auto& c : cases) {
    std::string text = Text(c.length);
    // Split returns each part as header plus chunk, without the zero byte, which is why
    // messageBytes is compared with size() + 1.
    auto parts = part::Split(c.number, text);
    ASSERT_EQ(parts.size(), c.chunks.size()) << c.length;
    // PartCount depends on the length alone, so the same counts hold for number 1 and number
    // 30000.
    EXPECT_EQ(part::PartCount(c.length), c.chunks.size());
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string header = "*" + std::to_string(c.number) + "-" + std::to_string(i) + "-" +
                           std::to_string(parts.size()) + "-";
      ASSERT_EQ(parts[i].substr(0, header.size()), header);
      EXPECT_EQ(parts[i].size() - header.size(), c.chunks[i]) << c.length << " part " << i;
      EXPECT_EQ(parts[i].size() + 1, c.messageBytes[i]) << c.length << " part " << i;
      joined += parts[i].substr(header.size());
    }
    EXPECT_EQ(joined, text);
  }
  // "*10000-1-2-" is 11 bytes; with the 386-byte chunk and the zero byte that makes 398, still
  // within the 401-byte limit.
  EXPECT_EQ(part::Split(10000, Text(770)).back().size() + 1, 398u);
  // Numbers run from 1 to 30000 and then start again at 1; 0 is never handed out.
  EXPECT_EQ(part::NextNumber(0), 1);
  EXPECT_EQ(part::NextNumber(29999), 30000);
  EXPECT_EQ(part::NextNumber(30000), 1);
}

TEST(cvbMailslotTest, TextsTravelAndComeBackUnchanged) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  EXPECT_TRUE(reader.ServerModeActive());
  EXPECT_EQ(reader.MailslotPath(), "\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  // A raw server end limited to 401 bytes per message, so the test can look at exactly what the
  // client named "wire" writes.
  HANDLE raw = CreateMailslot("\\\\.\\mailslot\\Wire", 401, 0);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);

  cvbMailslot writer(Build::Console);
  ASSERT_TRUE(writer.InitializeMailslot(kConsoleMailslot, false));
  cvbMailslot wire(Build::Console);
  ASSERT_TRUE(wire.InitializeMailslot("wire", false));

  // wireBytes counts bytes with the zero byte. The empty text is one byte and 400 bytes go unsplit
  // as 401. A 401-byte text goes as 392 (7 + 384 + 1) and 25 (7 + 17 + 1).
  struct Case {
    std::size_t length;
    std::vector<std::size_t> wireBytes;
  } cases[] = {
      {0, {1}}, {1, {2}}, {400, {401}}, {401, {392, 25}}, {770, {392, 394}}, {771, {392, 393, 10}},
  };
  std::int16_t number = 0;
  for (const auto& c : cases) {
    std::string text = Text(c.length);
    ASSERT_TRUE(writer.SendMessage(text)) << c.length;
    // The stale entry shows that ReadMessages replaces the vector's content rather than appending
    // to it.
    std::vector<std::string> messages{"stale"};
    ASSERT_EQ(reader.ReadMessages(messages), 1) << c.length;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "");
    EXPECT_EQ(messages[1], text) << c.length;
    EXPECT_TRUE(reader.LastReadProblems().empty());

    ASSERT_TRUE(wire.SendMessage(text));
    // Every text takes the next number, split or not, so after the six cases LastMessageID is 6.
    ++number;
    auto sent = Drain(raw);
    ASSERT_EQ(sent.size(), c.wireBytes.size()) << c.length;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].size(), c.wireBytes[i]) << c.length << " message " << i;
      EXPECT_EQ(sent[i].back(), '\0');
      // Only split texts carry a header; a single message goes out as the bare text with its zero
      // byte.
      if (c.wireBytes.size() > 1) {
        EXPECT_EQ(sent[i].rfind("*" + std::to_string(number) + "-" + std::to_string(i) + "-", 0), 0u);
      }
    }
  }
  EXPECT_EQ(wire.LastMessageID(), number);
  std::vector<std::string> none{"x", "y"};
  // An empty pass returns 0 and leaves only the empty entry at index 0.
  EXPECT_EQ(reader.ReadMessages(none), 0);
  EXPECT_EQ(none, std::vector<std::string>{""});
  CloseHandle(raw);
}

TEST(cvbMailslotTest, SinglesFirstThenJoinedTexts) {
  TestSite site;
  cvbMailslot reader(Build::Service);
  ASSERT_TRUE(reader.InitializeMailslot(kJobDoneSlotName, true));
  cvbMailslot writer(Build::Console);
  ASSERT_TRUE(writer.InitializeMailslot(kJobDoneSlotName, false));
  std::string longText = Text(700, 'A');
  ASSERT_TRUE(writer.SendMessage("first"));
  ASSERT_TRUE(writer.SendMessage(longText));
  ASSERT_TRUE(writer.SendMessage("second"));
  // CheckForMessages counts raw messages waiting: "first", the two parts of the 700-byte text and
  // "second" make 4. ReadMessages then gives 3 texts, with the joined one last.
  EXPECT_EQ(reader.CheckForMessages(), 4);
  std::vector<std::string> messages;
  ASSERT_EQ(reader.ReadMessages(messages), 3);
  EXPECT_EQ(messages, (std::vector<std::string>{"", "first", "second", longText}));
  EXPECT_EQ(reader.CheckForMessages(), 0);
}

TEST(cvbMailslotTest, PartsSplitAcrossPassesAreJoinedWhenTheLastArrives) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  std::string longText = Text(600);
  auto parts = part::Split(5, longText);
  WriteRaw(client, parts[0] + '\0');
  WriteRaw(client, std::string("one") + '\0');
  std::vector<std::string> messages;
  EXPECT_EQ(reader.ReadMessages(messages), 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"", "one"}));
  // The first part stays in the joining table across passes. Here the table has 1001 entries, and
  // the held text sits at index 1.
  ASSERT_EQ(reader.PendingMessages().size(), 1001u);
  EXPECT_EQ(reader.PendingMessages()[1].MessageID, 5);  // held for the next pass

  WriteRaw(client, parts[1] + '\0');
  WriteRaw(client, std::string("two") + '\0');
  EXPECT_EQ(reader.ReadMessages(messages), 2);
  // The second pass delivers its single message first and then the text completed by the part that
  // arrived in it.
  EXPECT_EQ(messages, (std::vector<std::string>{"", "two", longText}));
  EXPECT_TRUE(reader.LastReadProblems().empty());
  CloseHandle(client);
}

TEST(cvbMailslotTest, SlotsExpireAfterThirtySeconds) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  auto parts = part::Split(9, Text(500));
  struct Case {
    int secondsPerTick;
    bool kept;
  } cases[] = {{0, true}, {10, true}, {31, false}};
  for (const auto& c : cases) {
    auto now = std::chrono::system_clock::now();
    // The lambda captures now by reference, so every call the reader makes moves its time on by
    // secondsPerTick.
    reader.SetClock([&now, &c] {
      now += std::chrono::seconds(c.secondsPerTick);
      return now;
    });
    WriteRaw(client, parts[0] + '\0');
    std::vector<std::string> messages;
    EXPECT_EQ(reader.ReadMessages(messages), 0);
    EXPECT_EQ(reader.PendingMessages()[1].PartCount != -1, c.kept) << c.secondsPerTick;
  }
  CloseHandle(client);
}

// Counts the slots in use, that is those whose PartCount is not -1, starting at index 1.
std::size_t TextsBeingJoined(const cvbMailslot& reader) {
  std::size_t inUse = 0;
  for (std::size_t i = 1; i < reader.PendingMessages().size(); ++i)
    inUse += reader.PendingMessages()[i].PartCount != -1 ? 1 : 0;
  return inUse;
}

TEST(cvbMailslotTest, TheJoiningTableHoldsABoundedNumberOfTextsOldestFirstOut) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  // Each number sends only the first of its two parts, so no text completes. Once kMaxPendingTexts
  // texts are held, each new one pushes out the oldest, and every push is reported as a drop.
  const std::size_t flood = cvbMailslot::kMaxPendingTexts + 100;
  std::size_t dropped = 0;
  std::vector<std::string> messages;
  // First parts only, as a host that never sends the rest would.
  for (std::size_t number = 1; number <= flood; ++number) {
    WriteRaw(client, part::Split(static_cast<std::int16_t>(number), Text(500))[0] + '\0');
    if (number % 100 == 0 || number == flood) {
      EXPECT_EQ(reader.ReadMessages(messages), 0);
      for (const auto& problem : reader.LastReadProblems())
        dropped += problem.find("was dropped with 1 of its 2 parts") != std::string::npos ? 1 : 0;
      EXPECT_LE(TextsBeingJoined(reader), cvbMailslot::kMaxPendingTexts);
    }
  }
  EXPECT_EQ(TextsBeingJoined(reader), cvbMailslot::kMaxPendingTexts);
  // Exactly the 100 texts beyond the limit were dropped, one report each.
  EXPECT_EQ(dropped, 100u);
  // The newest texts are still joined; the oldest are gone.
  const std::string newest = Text(500);
  WriteRaw(client, part::Split(static_cast<std::int16_t>(flood), newest)[1] + '\0');
  // Number 1 was pushed out long ago, so its second part joins nothing; only number flood
  // completes.
  WriteRaw(client, part::Split(1, newest)[1] + '\0');
  EXPECT_EQ(reader.ReadMessages(messages), 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"", newest}));
  CloseHandle(client);
}

TEST(cvbMailslotTest, TheBytesOfPartsBeingJoinedAreBounded) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  // One text that claims 30000 parts and sends more than the room holds.
  const std::size_t parts = cvbMailslot::kMaxPendingBytes / part::kChunk + 200;
  bool givenUp = false;
  std::vector<std::string> messages;
  for (std::size_t index = 0; index < parts; ++index) {
    WriteRaw(client, "*7-" + std::to_string(index) + "-30000-" + Text(part::kChunk) + '\0');
    if (index % 100 == 99 || index + 1 == parts) {
      EXPECT_EQ(reader.ReadMessages(messages), 0);
      for (const auto& problem : reader.LastReadProblems())
        givenUp = givenUp || problem.find("would outgrow the room") != std::string::npos;
      EXPECT_LE(reader.PendingBytes(), cvbMailslot::kMaxPendingBytes);
    }
  }
  EXPECT_TRUE(givenUp);
  // The reader goes on joining ordinary texts.
  const std::string text = Text(600, 'A');
  // Number 8 arriving after number 7 was given up still joins, so giving up a text does not stop
  // the reader.
  for (const auto& chunk : part::Split(8, text)) WriteRaw(client, chunk + '\0');
  EXPECT_EQ(reader.ReadMessages(messages), 1);
  EXPECT_EQ(messages.back(), text);
  CloseHandle(client);
}

TEST(cvbMailslotTest, NoServerAndRefusedMessages) {
  TestSite site;
  cvbMailslot client(Build::Console);
  // With no server listening, the client has no handle: sending fails and there is nothing to
  // count.
  EXPECT_FALSE(client.InitializeMailslot(ScanQueueName(1), false));
  EXPECT_EQ(client.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(client.SendMessage("job"));
  EXPECT_EQ(client.CheckForMessages(), 0);

  cvbMailslot engine(Build::Scanner);
  // A Scanner build reports LocalUse before any mailslot is opened; after the reopen without the
  // third argument it reports false.
  EXPECT_TRUE(engine.LocalUse());
  ASSERT_TRUE(engine.InitializeMailslot(ScanQueueName(1), true, true));
  EXPECT_TRUE(engine.LocalUse());
  cvbMailslot second(Build::Scanner);
  EXPECT_FALSE(second.InitializeMailslot("vdscanqueue1", true));
  // Opening again closes the old end first, so the name stays free for the new one.
  // Without UseLocally the engine keeps false, and its path stays local all the same.
  ASSERT_TRUE(engine.InitializeMailslot(ScanQueueName(1), true));
  EXPECT_FALSE(engine.LocalUse());
  EXPECT_EQ(engine.MailslotPath(), "\\\\.\\mailslot\\" + ScanQueueName(1));

  // The scanning engine's build never splits: an over-long text is refused by the
  // 401-byte server.
  cvbMailslot scanner(Build::Scanner);
  ASSERT_TRUE(scanner.InitializeMailslot(ScanQueueName(1), false));
  EXPECT_TRUE(scanner.SendMessage(Text(400)));
  // A Scanner build never splits. A 400-byte text is 401 bytes with its zero byte and fits; 401 is
  // refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(scanner.SendMessage(Text(401)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::vector<std::string> messages;
  EXPECT_EQ(engine.ReadMessages(messages), 1);
  EXPECT_EQ(messages[1], Text(400));

  // The service's build opens its client afresh for every text: a restarted engine is
  // reached, a vanished one fails without using up a number.
  cvbMailslot service(Build::Service);
  ASSERT_TRUE(service.InitializeMailslot(ScanQueueName(1), false));
  EXPECT_TRUE(service.SendMessage("job 1"));
  engine.Terminate();
  // The Service build opens its client for every text, so it fails once the server is gone. That
  // failure uses no number, and LastMessageID stays 1.
  EXPECT_FALSE(service.SendMessage("job 2"));
  EXPECT_EQ(service.LastMessageID(), 1);
  cvbMailslot restarted(Build::Scanner);
  ASSERT_TRUE(restarted.InitializeMailslot(ScanQueueName(1), true));
  // The same client reaches the restarted server without being initialized again.
  EXPECT_TRUE(service.SendMessage("job 3"));
  EXPECT_EQ(restarted.ReadMessages(messages), 1);
  EXPECT_EQ(messages[1], "job 3");
}

TEST(cvbMailslotTest, NumbersWrapAfterThirtyThousand) {
  TestSite site;
  HANDLE raw = CreateMailslot("\\\\.\\mailslot\\Numbers", 401, 0);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  cvbMailslot writer(Build::Console);
  ASSERT_TRUE(writer.InitializeMailslot("Numbers", false));
  // 102 parts, the last with 386 bytes: "*10001-101-102-" and its chunk make 402 bytes.
  std::string over100Parts = Text(102 * 385);
  for (int i = 1; i <= 30000; ++i) {
    ASSERT_TRUE(writer.SendMessage("x")) << i;
    // The refused text takes number 10001 although nothing is written, and ++i counts it. So 29999
    // sends of "x" plus this one end at 30000.
    if (i == 10000) {
      // Refused whole, with nothing written.
      EXPECT_FALSE(writer.SendMessage(over100Parts));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      DWORD waiting = 0;
      ASSERT_TRUE(GetMailslotInfo(raw, nullptr, nullptr, &waiting, nullptr));
      // Exactly the 10000 "x" messages wait, so no part of the refused text reached the slot.
      EXPECT_EQ(waiting, 10000u);
      ++i;
    }
  }
  EXPECT_EQ(writer.LastMessageID(), 30000);
  Drain(raw);
  // After 30000 the number wraps to 1, as the first header "*1-0-2-" shows.
  ASSERT_TRUE(writer.SendMessage(Text(401)));
  EXPECT_EQ(writer.LastMessageID(), 1);
  auto sent = Drain(raw);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("*1-0-2-", 0), 0u);
  CloseHandle(raw);
}

TEST(cvbMailslotTest, BadMessagesAreDroppedAndTheRestDelivered) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
  auto good = part::Split(3, Text(500));
  struct Case {
    std::string bytes;
    const char* problem;
  } bad[] = {
      {"*no numbers here" + std::string(1, '\0'), "no part header"},
      {"*1-2" + std::string(1, '\0'), "no part header"},
      {"*1-x-2-abc" + std::string(1, '\0'), "no part header"},
      {"*4-2-2-abc" + std::string(1, '\0'), "outside its count"},
      {"*4-0-0-abc" + std::string(1, '\0'), "outside its count"},
      {"*4-0-2-" + std::string(1, '\0'), "carries no text"},
      {std::string(401, 'n'), "no closing zero byte"},
      {good[0] + '\0', "came twice"},
  };
  WriteRaw(client, std::string("before") + '\0');
  WriteRaw(client, good[0] + '\0');
  // A header that announces the most parts a number can give is kept like any other
  // part; it never completes, and it takes no more room than its one chunk.
  WriteRaw(client, "*2-0-32767-abc" + std::string(1, '\0'));
  for (const auto& c : bad) WriteRaw(client, c.bytes);
  WriteRaw(client, good[1] + '\0');
  WriteRaw(client, std::string("after") + '\0');
  std::vector<std::string> messages;
  ASSERT_EQ(reader.ReadMessages(messages), 3);
  EXPECT_EQ(messages, (std::vector<std::string>{"", "before", "after", Text(500)}));
  // LastReadSenders runs parallel to messages: index 0 plus "before", "after" and the joined text.
  EXPECT_EQ(reader.LastReadSenders().size(), 4u);
  EXPECT_EQ(reader.PendingMessages()[2].PartCount, 32767);
  EXPECT_EQ(reader.PendingMessages()[2].Parts.size(), 1u);
  const auto& problems = reader.LastReadProblems();
  ASSERT_EQ(problems.size(), std::size(bad));
  for (std::size_t i = 0; i < problems.size(); ++i)
    EXPECT_NE(problems[i].find(bad[i].problem), std::string::npos) << problems[i];
  CloseHandle(client);
}

TEST(cvbMailslotTest, NotifierReadsWholeMessagesAndDropsOverLongOnes) {
  TestSite site;
  cvbMailslot queue(Build::Notifier);
  // The Notifier build reads each raw message whole, without joining parts, and returns it with
  // its zero byte.
  ASSERT_TRUE(queue.InitializeMailslot(kNotificationQueueName, true, true));
  cvbMailslot scanner(Build::Scanner);
  ASSERT_TRUE(scanner.InitializeMailslot(kNotificationQueueName, false, true));
  cvbMailslot service(Build::Service);
  ASSERT_TRUE(service.InitializeMailslot(kNotificationQueueName, false));

  std::string longest = Text(3999);
  ASSERT_TRUE(scanner.SendMessage("  alarm 1  "));
  // 4001 bytes is over the Notifier's limit, and the message is dropped with one problem.
  // Text(3999), 4000 bytes with the zero byte, still arrives.
  ASSERT_TRUE(scanner.SendMessage(Text(4000)));  // 4001 bytes with its zero byte
  ASSERT_TRUE(scanner.SendMessage(longest));
  ASSERT_TRUE(service.SendMessage(Text(401)));  // two parts that this reader never joins
  std::vector<std::string> messages;
  ASSERT_EQ(queue.ReadMessages(messages), 4);
  // The two leading spaces are gone, while the trailing spaces and the zero byte stay.
  EXPECT_EQ(messages[1], std::string("alarm 1  ") + '\0');
  EXPECT_EQ(messages[2], longest + '\0');
  EXPECT_EQ(messages[3].rfind("*1-0-2-", 0), 0u);
  EXPECT_EQ(messages[4].rfind("*1-1-2-", 0), 0u);
  ASSERT_EQ(queue.LastReadProblems().size(), 1u);
  EXPECT_NE(queue.LastReadProblems()[0].find("4001 bytes"), std::string::npos);

  // The over-long message is gone: the next pass reads normally.
  ASSERT_TRUE(scanner.SendMessage("alarm 2"));
  ASSERT_EQ(queue.ReadMessages(messages), 1);
  EXPECT_EQ(messages[1], std::string("alarm 2") + '\0');
  EXPECT_TRUE(queue.LastReadProblems().empty());

  // Its broadcast client writes to the whole domain.
  cvbMailslot broadcast(Build::Notifier);
  ASSERT_TRUE(broadcast.InitializeMailslot(kConsoleMailslot, false, false));
  // A client opened without the local flag in this build writes to "\\*\mailslot\", the whole
  // domain.
  EXPECT_EQ(broadcast.MailslotPath(), "\\\\*\\mailslot\\" + std::string(kConsoleMailslot));
}

TEST(cvbMailslotTest, CutInsideUtf8CharactersJoinsExactly) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  cvbMailslot writer(Build::Console);
  ASSERT_TRUE(writer.InitializeMailslot(kConsoleMailslot, false));
  // "x" then two-byte and three-byte characters, so that both cuts fall inside one.
  std::string text = "x";
  while (text.size() < 900) text += "\xC3\xA9\xE2\x82\xAC";  // "é€"
  auto parts = part::Split(1, text);
  ASSERT_EQ(parts.size(), 3u);
  ASSERT_TRUE(writer.SendMessage(text));
  std::vector<std::string> messages;
  ASSERT_EQ(reader.ReadMessages(messages), 1);
  EXPECT_EQ(messages[1], text);
}

TEST(cvbMailslotTest, SendersWithTheSameNumberAreNotMixed) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot(kConsoleMailslot, true));
  // Two processes, each sending its first long text (number 1), parts interleaved.
  struct Child {
    pid_t pid;
    int go;
    int done;
  };
  std::vector<Child> children;
  // Each child writes one part and then waits. The go pipe releases one part and the done pipe
  // confirms it was written, so the parent fixes the order in which parts reach the slot.
  for (char seed : {'a', 'A'}) {
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      HANDLE client = OpenMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot));
      for (const auto& p : part::Split(1, Text(800, seed))) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(1);
        std::string bytes = p + '\0';
        WriteFile(client, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr);
        (void)!::write(done[1], &c, 1);
      }
      ::_exit(0);
    }
    children.push_back({pid, go[1], done[0]});
  }
  // Text(800) splits into three parts (384, 385 and 31), so three rounds alternate the two
  // children part by part.
  for (int round = 0; round < 3; ++round) {
    for (auto& child : children) {
      char c = 'g';
      ASSERT_EQ(::write(child.go, &c, 1), 1);
      ASSERT_EQ(::read(child.done, &c, 1), 1);
    }
  }
  for (auto& child : children) {
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.go);
    ::close(child.done);
  }
  std::vector<std::string> messages;
  ASSERT_EQ(reader.ReadMessages(messages), 2);
  std::set<std::string> texts(messages.begin() + 1, messages.end());
  EXPECT_EQ(texts, (std::set<std::string>{Text(800, 'a'), Text(800, 'A')}));
  EXPECT_TRUE(reader.LastReadProblems().empty());
  // Each joined text names the process that wrote it.
  const auto& senders = reader.LastReadSenders();
  // Index 0 plus one sender for each joined text; each sender is local, belongs to this user and
  // names the child that wrote it.
  ASSERT_EQ(senders.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(senders[i].local);
    EXPECT_EQ(senders[i].userId, static_cast<std::uint32_t>(::getuid()));
    pid_t expected = messages[i] == Text(800, 'a') ? children[0].pid : children[1].pid;
    EXPECT_EQ(senders[i].processId, static_cast<std::uint32_t>(expected));
  }
}

TEST(cvbMailslotTest, WritersHoldingTheMutexWhileTheReaderJoins) {
  TestSite site;
  cvbMailslot reader(Build::Console);
  ASSERT_TRUE(reader.InitializeMailslot("SharedQueue", true));
  constexpr int kWriters = 4;
  constexpr int kTexts = 6;
  auto textOf = [](int writer, int n) {
    // With the four-byte prefix "w/n:", lengths run from 399 bytes (one message) for n = 0 to 1484
    // (several parts) for n = 5.
    return std::to_string(writer) + "/" + std::to_string(n) + ":" + Text(395 + 217 * n, static_cast<char>('a' + writer));
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      HANDLE mutex = CreateMutex(false, kSweepMutexName);
      cvbMailslot channel(Build::Console);
      if (!mutex || !channel.InitializeMailslot("SharedQueue", false)) ::_exit(2);
      int failures = 0;
      for (int n = 0; n < kTexts; ++n) {
        // Each text is sent whole while the writer holds the mutex, so no other writer's parts
        // come between its parts.
        WaitForSingleObject(mutex, INFINITE);
        if (!channel.SendMessage(textOf(w, n))) ++failures;
        ReleaseMutex(mutex);
      }
      ::_exit(failures);
    }
    writers.push_back(pid);
  }
  // The reader takes the same mutex around its pass, so no text is half-written when a
  // pass starts.
  HANDLE mutex = 0;
  std::set<std::string> received;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (received.size() < kWriters * kTexts && std::chrono::steady_clock::now() < deadline) {
    // CreateMutex is retried on each pass until it succeeds; until then a pass runs without the
    // lock.
    if (!mutex) mutex = CreateMutex(false, kSweepMutexName);
    if (mutex) WaitForSingleObject(mutex, INFINITE);
    std::vector<std::string> messages;
    reader.ReadMessages(messages);
    EXPECT_TRUE(reader.LastReadProblems().empty());
    received.insert(messages.begin() + 1, messages.end());
    if (mutex) ReleaseMutex(mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int n = 0; n < kTexts; ++n) expected.insert(textOf(w, n));
  EXPECT_EQ(received, expected);
  if (mutex) CloseHandle(mutex);
}

}  // namespace
