// The mailslot channel: one object is one end of one mailslot. It numbers the texts it
// sends, splits long texts into numbered parts (MailslotPart) and joins them again on
// the reading side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/mailslot/Mailslot.h"

namespace vardel {

/// MailslotPart framing, shared by every writer and reader of the system. A text of up
/// to kMaxSingleText bytes travels as itself plus a zero byte; a longer one as parts
/// "*<number>-<index>-<count>-<chunk>" plus a zero byte, the chunks cut at byte
/// positions (a cut may fall inside a UTF-8 character; joining restores the bytes).
namespace mailslot_part {
inline constexpr std::size_t kMaxSingleText = 400;
inline constexpr std::size_t kChunk = 385;
inline constexpr std::size_t kFirstChunk = 384;
/// The size of every message of a joining reader (the text's bytes and the zero byte).
inline constexpr std::size_t kReaderBuffer = 401;
inline constexpr std::int16_t kLastMessageNumber = 30000;

/// The part count of a text of length bytes: ceiling of length / 385.
std::size_t PartCount(std::size_t length);
/// The parts of text as sent under messageNumber, each without its zero byte.
std::vector<std::string> Split(std::int16_t messageNumber, std::string_view text);
/// The number after previous: 1 to 30000, then 1 again.
std::int16_t NextNumber(std::int16_t previous);
}  // namespace mailslot_part

class cvbMailslot {
 public:
  /// The four programs' builds of the class.
  enum class Build {
    Console,   // listener console: server "VardelEngine", reachable from the network
    Scanner,   // scanning engine: writes every text whole, never splits
    Notifier,  // notification engine: server without size limit, reads without joining
    Service,   // monitoring service: opens its client afresh before every text
  };

  /// One slot of the table of texts being joined.
  struct PendingMessage {
    std::int16_t MessageID = 0;
    std::chrono::system_clock::time_point FirstSeen;
    std::int16_t PartsReceived = 0;
    std::int16_t PartCount = -1;
    /// The chunk of each part received, by part index. Only received parts take room,
    /// so a part header from the network cannot make the reader reserve thousands.
    std::map<std::int16_t, std::string> Parts;
    /// Who sent the parts ("pid:<n>" for a local writer, "<address>:<port>" for a
    /// datagram); parts of different senders never share a slot.
    std::string Sender;
    platform::MailslotSender From;
  };

  explicit cvbMailslot(Build build = Build::Console);
  ~cvbMailslot();
  cvbMailslot(const cvbMailslot&) = delete;
  cvbMailslot& operator=(const cvbMailslot&) = delete;

  bool ServerModeActive() const { return serverModeActive_; }
  const std::string& MailslotName() const { return mailslotName_; }
  platform::HANDLE Handle() const { return handle_; }
  /// Scanning and notification engines' builds: the UseLocally of the last
  /// InitializeMailslot (true before it).
  bool LocalUse() const { return localUse_; }
  const std::string& MailslotPath() const { return mailslotPath_; }
  std::int16_t LastMessageID() const { return lastMessageID_; }

  /// Opens the server end (InitServer) or a client end of MailslotName. UseLocally is
  /// the engines' optional argument (false when not given) and kept as LocalUse; only
  /// the notification engine's build acts on it: its ends with UseLocally false use
  /// "\\*\mailslot\", every computer of the domain. True when the handle is valid.
  bool InitializeMailslot(std::string_view MailslotName, bool InitServer, bool UseLocally = false);

  /// Writes Message as one message or as parts; true when everything was written.
  /// LastError tells why not.
  bool SendMessage(std::string_view Message);

  /// The number of messages waiting, at most 32767; 0 when it cannot be had.
  std::int16_t CheckForMessages();

  /// Sleeps until a message waits on the server end or limit has passed; true when one
  /// waits. A message ends the sleep at the next whole step since it began, when a
  /// reader looking every step would have found it, so that an idle reader takes what
  /// arrives at the moments it always did. An end that cannot wait (a client, a closed
  /// one) sleeps the limit out.
  bool WaitForMessages(std::chrono::milliseconds limit, std::chrono::milliseconds step = {});

  /// Closes the handle.
  void Terminate();

  /// One read pass over the messages waiting now. Messages becomes element 0 empty and
  /// the texts delivered in elements 1 to n; the result is n. A message that cannot be
  /// delivered (too long for the reader, no zero byte, a malformed part header, a
  /// failed read) is dropped and described in LastReadProblems; the other texts of the
  /// pass are delivered all the same.
  std::int16_t ReadMessages(std::vector<std::string>& Messages);

  /// What the last ReadMessages dropped, one description each, for the caller's report.
  const std::vector<std::string>& LastReadProblems() const { return problems_; }

  /// Who wrote each text of the last ReadMessages: element i belongs to Messages[i]
  /// (element 0 is empty). A reader whose texts change stored data checks the writer's
  /// uid here.
  const std::vector<platform::MailslotSender>& LastReadSenders() const { return senders_; }

  /// The joining table as the last pass left it.
  const std::vector<PendingMessage>& PendingMessages() const { return pending_; }

  /// The bounds of the joining table: texts being joined and the bytes of their parts.
  /// Beyond them the oldest text is dropped (and described in LastReadProblems), so
  /// that parts from any host cannot grow the reader's memory without end.
  static constexpr std::size_t kMaxPendingTexts = 1500;
  static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;
  /// The bytes of the parts held in the joining table now.
  std::size_t PendingBytes() const { return pendingBytes_; }

  /// The clock of FirstSeen and of the 30-second expiry (tests move it).
  void SetClock(std::function<std::chrono::system_clock::time_point()> clock) { clock_ = std::move(clock); }

 private:
  bool Open();
  std::int16_t ReadJoining(std::vector<std::string>& Messages);
  std::int16_t ReadWhole(std::vector<std::string>& Messages);
  void ResetTable();
  void FreeSlot(PendingMessage& slot);
  /// Frees the slot taken longest ago, other than except; false when there is none.
  bool DropOldest(std::size_t except);
  /// Drops the oldest texts but except until bytes more fit; false when they cannot.
  bool MakeRoom(std::size_t bytes, std::size_t except);
  void StorePart(const platform::MailslotSender& from, std::int16_t number, std::int16_t index,
                 std::int16_t count, std::string_view chunk);
  std::chrono::system_clock::time_point Now() const;

  Build build_;
  platform::HANDLE handle_ = 0;
  bool localUse_ = true;
  std::string mailslotName_;
  std::int16_t lastMessageID_ = 0;
  bool serverModeActive_ = false;
  std::string mailslotPath_;
  std::vector<PendingMessage> pending_;
  std::size_t pendingBytes_ = 0;
  std::vector<std::string> problems_;
  std::vector<platform::MailslotSender> senders_;
  std::function<std::chrono::system_clock::time_point()> clock_;
};

}  // namespace vardel
