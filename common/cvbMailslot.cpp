// The mailslot channel class and the MailslotPart framing.
#include "common/cvbMailslot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/mailslot/Mailslot.h"

namespace vardel {

namespace mailslot_part {

// This is ceiling division: with kChunk at 385, 385 bytes take one part, 386 bytes take two, and
// an empty text takes none.
std::size_t PartCount(std::size_t length) { return (length + kChunk - 1) / kChunk; }

// Each part is "*<number>-<index>-<count>-" followed by its chunk, which is the order ParseHeader
// reads. An 800-byte text makes three parts carrying 384, 385 and 31 bytes, starting at 0, 384 and
// 769.
std::vector<std::string> Split(std::int16_t messageNumber, std::string_view text) {
  std::vector<std::string> parts;
  const std::size_t count = PartCount(text.size());
  const std::string prefix = "*" + std::to_string(messageNumber) + "-";
  const std::string suffix = "-" + std::to_string(count) + "-";
  for (std::size_t index = 0; index < count; ++index) {
    // Part 0 carries one byte less than the rest, so part i starts at byte
    // i * 385 - 1 and the last part, taking what remains, carries up to 386 bytes.
    std::size_t start = index == 0 ? 0 : index * kChunk - 1;
    std::size_t length = index == count - 1 ? text.size() - start : (index == 0 ? kFirstChunk : kChunk);
    parts.push_back(prefix + std::to_string(index) + suffix + std::string(text.substr(start, length)));
  }
  return parts;
}

std::int16_t NextNumber(std::int16_t previous) {
  // Numbers run from 1 to kLastMessageNumber and then wrap to 1, so 0 and negatives are never
  // sent; a negative previous also restarts at 1.
  return previous >= kLastMessageNumber || previous < 0 ? 1 : static_cast<std::int16_t>(previous + 1);
}

}  // namespace mailslot_part

namespace {

using namespace platform;
using namespace mailslot_part;

// The table starts with this many slots and grows from there. Slot 0 stays unused, which lets
// index 0 mean "no slot" in DropOldest and StorePart.
constexpr std::size_t kFirstTableSize = 1001;  // slots 0 to 1000
// This is the notifier's read size, and also its limit for one message.
constexpr DWORD kNotifierBuffer = 4000;
// A text still incomplete this long after its first part is given up.
constexpr auto kSlotLifetime = std::chrono::seconds(30);

// A decimal number without sign or spaces that fits 16 bits.
bool ParseNumber(std::string_view text, std::int16_t* value) {
  // At most five digits are taken, and the 32767 check below keeps the value within int16. Signs
  // are refused, so no field can be negative.
  if (text.empty() || text.size() > 5) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result > 32767) return false;
  *value = static_cast<std::int16_t>(result);
  return true;
}

// "<number>-<index>-<count>-<chunk>" (the "*" already removed).
bool ParseHeader(std::string_view text, std::int16_t* number, std::int16_t* index, std::int16_t* count,
                 std::string_view* chunk) {
  // The three numbers are read in order, each one up to the next dash; the chunk is the rest of
  // the text, dashes included.
  std::int16_t* fields[] = {number, index, count};
  for (auto* field : fields) {
    auto dash = text.find('-');
    if (dash == std::string_view::npos || !ParseNumber(text.substr(0, dash), field)) return false;
    text.remove_prefix(dash + 1);
  }
  *chunk = text;
  return true;
}

std::string SenderKey(const MailslotSender& sender) {
  // Local writers are keyed by process id and remote ones by address, so parts carrying the same
  // number from two writers are joined separately.
  if (sender.local) return "pid:" + std::to_string(sender.processId);
  return sender.address;
}

}  // namespace

// A table of one slot is smaller than kFirstTableSize, so the first joining read builds the full
// table.
cvbMailslot::cvbMailslot(Build build) : build_(build), pending_(1) {
  pending_[0].FirstSeen = Now();
}

cvbMailslot::~cvbMailslot() { Terminate(); }

std::chrono::system_clock::time_point cvbMailslot::Now() const {
  // When clock_ is set, it replaces the system clock for every time stamp and for slot expiry.
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

bool cvbMailslot::InitializeMailslot(std::string_view MailslotName, bool InitServer, bool UseLocally) {
  serverModeActive_ = InitServer;
  mailslotName_ = std::string(MailslotName);
  // Other builds keep localUse_ as it was.
  if (build_ == Build::Scanner || build_ == Build::Notifier) localUse_ = UseLocally;
  const bool domainWide = build_ == Build::Notifier && !UseLocally;
  // Only a notifier that is not local uses the "\\*\" name; every other end uses the local "\\.\"
  // name.
  mailslotPath_ = std::string(domainWide ? "\\\\*\\mailslot\\" : "\\\\.\\mailslot\\") + mailslotName_;
  // Opening again replaces the end; the old handle would otherwise stay open for
  // the life of the process (and keep a server's name taken).
  Terminate();
  return Open();
}

bool cvbMailslot::Open() {
  if (serverModeActive_) {
    // The largest message size is kReaderBuffer for every server except the notifier, which passes
    // 0.
    const DWORD largest = build_ == Build::Notifier ? 0 : static_cast<DWORD>(kReaderBuffer);
    // The consoles are the ones that take the domain-wide broadcasts; every other
    // server of the system is for processes of this computer only.
    const MailslotReach reach = build_ == Build::Console ? MailslotReach::Network : MailslotReach::Local;
    handle_ = CreateMailslot(mailslotPath_, largest, MAILSLOT_WAIT_FOREVER, reach);
  } else {
    handle_ = OpenMailslot(mailslotPath_);
  }
  return handle_ != INVALID_HANDLE_VALUE;
}

void cvbMailslot::Terminate() {
  // Both 0 and INVALID_HANDLE_VALUE mean there is no open handle, and neither is ever closed.
  if (handle_ != 0 && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // A failed open stays marked as INVALID_HANDLE_VALUE, while a closed handle becomes 0.
  if (handle_ != INVALID_HANDLE_VALUE) handle_ = 0;
}

bool cvbMailslot::SendMessage(std::string_view Message) {
  if (build_ == Build::Service) {
    // An engine started again has made a new mailslot; a client of the old one would
    // write into nothing.
    Terminate();
    if (!Open()) return false;
  }
  // Every call takes a new number, even when the text is sent whole.
  lastMessageID_ = NextNumber(lastMessageID_);

  // The zero byte is sent with the text, and a write counts only when every byte went out.
  auto writeOne = [&](std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\0');
    DWORD written = 0;
    return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written) &&
           written == bytes.size();
  };

  // Scanner builds always write a single message, whatever its length.
  if (build_ == Build::Scanner || Message.size() <= kMaxSingleText) return writeOne(Message);

  std::vector<std::string> parts = Split(lastMessageID_, Message);
  // Past 100 parts the headers grow until a part no longer fits a reader's message;
  // such a text is refused whole rather than left half-sent.
  for (const auto& part : parts) {
    // The +1 is the zero byte that writeOne adds.
    if (part.size() + 1 > kReaderBuffer) {
      // The last error tells the caller why nothing was sent.
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  // A failed write stops the remaining parts, and the parts already written stay sent.
  for (const auto& part : parts)
    if (!writeOne(part)) return false;
  return true;
}

std::int16_t cvbMailslot::CheckForMessages() {
  DWORD count = 0;
  // A closed end reports no messages rather than an error.
  if (handle_ == 0 || handle_ == INVALID_HANDLE_VALUE) return 0;
  if (!GetMailslotInfo(handle_, nullptr, nullptr, &count, nullptr)) return 0;
  // The rest waits for the next pass rather than overflowing the 16-bit count.
  return static_cast<std::int16_t>(std::min<DWORD>(count, 32767));
}

bool cvbMailslot::WaitForMessages(std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto began = std::chrono::steady_clock::now();
  // Negative limits become 0, and larger ones are capped to fit the wait's DWORD.
  const auto milliseconds = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 0x7FFFFFFF));
  // A timeout still counts as waiting; only a client end, a closed handle or another failure falls
  // through to the sleep below.
  const bool waited = serverModeActive_ && handle_ != 0 && handle_ != INVALID_HANDLE_VALUE &&
                      (WaitForMailslot(handle_, milliseconds) || GetLastError() == ERROR_SEM_TIMEOUT);
  // An end that cannot wait rests as long as its caller meant to, and never spins.
  if (!waited && milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  if (waited && step.count() > 0) {
    // Elapsed time is rounded up to a whole number of steps and capped at limit: with a step of
    // 250 ms, a wake at 310 ms sleeps on to 500 ms.
    const auto steps = (std::chrono::steady_clock::now() - began + step - std::chrono::nanoseconds(1)) / step;
    std::this_thread::sleep_until(began + std::min(steps * step, limit));
  }
  // The result comes from a fresh count, so a wake without messages gives false.
  return CheckForMessages() > 0;
}

std::int16_t cvbMailslot::ReadMessages(std::vector<std::string>& Messages) {
  // Problems and senders describe only the latest read.
  problems_.clear();
  senders_.clear();
  if (build_ == Build::Notifier) return ReadWhole(Messages);
  return ReadJoining(Messages);
}

void cvbMailslot::FreeSlot(PendingMessage& slot) {
  // The slot's bytes leave the shared total before its parts are cleared, which keeps
  // pendingBytes_ equal to the bytes held.
  for (const auto& [index, chunk] : slot.Parts) pendingBytes_ -= chunk.size();
  slot.MessageID = 0;
  slot.PartsReceived = 0;
  // A PartCount of -1 marks a slot as free for every search of the table.
  slot.PartCount = -1;
  slot.FirstSeen = Now();
  slot.Parts.clear();
  slot.Sender.clear();
  slot.From = MailslotSender{};
}

void cvbMailslot::ResetTable() {
  pending_.assign(kFirstTableSize, PendingMessage{});
  // pendingBytes_ is zeroed here because the new slots hold no parts for FreeSlot to subtract;
  // FreeSlot then marks each slot free and stamps it.
  pendingBytes_ = 0;
  for (auto& slot : pending_) FreeSlot(slot);
}

bool cvbMailslot::DropOldest(std::size_t except) {
  // oldest stays 0 while no held slot has been found, since slot 0 is never used.
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < pending_.size(); ++i) {
    // The slot being added to is spared, and so are free slots.
    if (i == except || pending_[i].PartCount == -1) continue;
    if (oldest == 0 || pending_[i].FirstSeen < pending_[oldest].FirstSeen) oldest = i;
  }
  if (oldest == 0) return false;
  PendingMessage& slot = pending_[oldest];
  problems_.push_back("Mailslot " + mailslotName_ + ": message " + std::to_string(slot.MessageID) + " from " +
                      slot.Sender + " was dropped with " + std::to_string(slot.PartsReceived) + " of its " +
                      std::to_string(slot.PartCount) + " parts, to make room for newer parts (texts being joined " +
                      "are held up to " + std::to_string(kMaxPendingTexts) + " texts and " +
                      std::to_string(kMaxPendingBytes) + " bytes)");
  FreeSlot(slot);
  return true;
}

bool cvbMailslot::MakeRoom(std::size_t bytes, std::size_t except) {
  // Whole texts are dropped, oldest first, until the new bytes fit; the result is false once only
  // the spared slot is left, or none.
  while (pendingBytes_ + bytes > kMaxPendingBytes) {
    if (!DropOldest(except)) return false;
  }
  return true;
}

void cvbMailslot::StorePart(const MailslotSender& from, std::int16_t number, std::int16_t index,
                            std::int16_t count, std::string_view chunk) {
  // A part joins a slot only when both the number and the writer key match.
  const std::string sender = SenderKey(from);
  auto describe = [&](const std::string& why) {
    problems_.push_back("Mailslot " + mailslotName_ + ": part " + std::to_string(index) + " of message " +
                        std::to_string(number) + " from " + sender + " " + why + "; dropped");
  };
  // Every part carries at least one byte of its text; an empty chunk cannot be placed.
  if (chunk.empty()) {
    describe("carries no text");
    return;
  }
  for (std::size_t i = 1; i < pending_.size(); ++i) {
    PendingMessage& slot = pending_[i];
    if (slot.PartCount == -1 || slot.MessageID != number || slot.Sender != sender) continue;
    // The index is checked against the count the first part set; the count this part carries is
    // not compared.
    if (index >= slot.PartCount) {
      describe("lies beyond the part count " + std::to_string(slot.PartCount));
      return;
    }
    // A repeated part would complete the text early with another part missing.
    if (slot.Parts.count(index)) {
      describe("came twice");
      return;
    }
    // Parts from the network must not grow the reader's memory without end: older texts
    // give way, and a text that alone outgrows the room is given up.
    if (!MakeRoom(chunk.size(), i)) {
      describe("would outgrow the room for texts being joined, with its text");
      // The text cannot be completed without this part, so its slot is freed as well.
      FreeSlot(slot);
      return;
    }
    slot.Parts.emplace(index, std::string(chunk));
    pendingBytes_ += chunk.size();
    ++slot.PartsReceived;
    return;
  }
  // A first part must bring a count of at least 1, with its index below that count.
  if (count < 1 || index >= count) {
    describe("has an index outside its count " + std::to_string(count));
    return;
  }
  std::size_t inUse = 0;
  for (std::size_t i = 1; i < pending_.size(); ++i) inUse += pending_[i].PartCount != -1 ? 1 : 0;
  // At the text limit, the oldest held text gives way to the new one.
  if (inUse >= kMaxPendingTexts) DropOldest(0);
  if (!MakeRoom(chunk.size(), 0)) {
    describe("would outgrow the room for texts being joined");
    return;
  }
  std::size_t free = 1;
  while (free < pending_.size() && pending_[free].PartCount != -1) ++free;
  // When no slot is free, the table grows by half its last index, from slots 0–1000 to 0–1500, and
  // the new part takes the first added slot.
  if (free == pending_.size()) {
    std::size_t last = pending_.size() - 1;
    std::size_t newLast = static_cast<std::size_t>(std::lround(static_cast<double>(last) * 1.5));
    std::size_t oldSize = pending_.size();
    pending_.resize(newLast + 1);
    for (std::size_t i = oldSize; i < pending_.size(); ++i) FreeSlot(pending_[i]);
    free = oldSize;
  }
  PendingMessage& slot = pending_[free];
  slot.FirstSeen = Now();
  slot.MessageID = number;
  slot.Sender = sender;
  slot.From = from;
  slot.PartCount = count;
  slot.Parts.clear();
  slot.Parts.emplace(index, std::string(chunk));
  pendingBytes_ += chunk.size();
  slot.PartsReceived = 1;
}

std::int16_t cvbMailslot::ReadJoining(std::vector<std::string>& Messages) {
  // The number waiting is fixed at the start, so messages that arrive meanwhile wait for the next
  // pass.
  const std::int16_t waiting = CheckForMessages();
  // Parts wait in the table from pass to pass until their text is whole or their slot
  // expires: a reader that polls between two parts of one text must not lose it.
  if (pending_.size() < kFirstTableSize) ResetTable();
  // Index 0 of both lists is an empty placeholder, so the first text is Messages[1] and its writer
  // is senders_[1].
  Messages.assign(1, std::string());
  senders_.assign(1, MailslotSender{});
  std::int16_t delivered = 0;
  bool storedPart = false;
  auto deliver = [&](std::string text, const MailslotSender& from) {
    Messages.push_back(std::move(text));
    senders_.push_back(from);
    ++delivered;
  };

  for (std::int16_t n = 0; n < waiting; ++n) {
    DWORD nextSize = MAILSLOT_NO_MESSAGE;
    if (!GetMailslotInfo(handle_, nullptr, &nextSize, nullptr, nullptr) || nextSize == MAILSLOT_NO_MESSAGE) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a waiting message could no longer be found");
      break;
    }
    MailslotSender sender;
    GetMailslotSender(handle_, &sender);
    const std::string from = SenderKey(sender);
    // Read even an over-long message whole, so that it leaves the mailslot instead of
    // blocking every later pass.
    std::string buffer(std::max<std::size_t>(nextSize, kReaderBuffer), '\0');
    DWORD read = 0;
    if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a message could not be read (" +
                          std::string(Win32ErrorName(GetLastError())) + ")");
      break;
    }
    // The read took this message off the mailslot, but a text longer than kReaderBuffer is still
    // not used.
    if (read > kReaderBuffer) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a message of " + std::to_string(read) + " bytes from " +
                          from + " is longer than the " + std::to_string(kReaderBuffer) +
                          " bytes this reader takes; dropped");
      continue;
    }
    buffer.resize(read);
    // The text ends at its first zero byte, which writeOne puts after every text; anything after
    // that byte is dropped.
    auto zero = buffer.find('\0');
    if (zero == std::string::npos) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a message from " + from +
                          " has no closing zero byte; dropped");
      continue;
    }
    buffer.resize(zero);
    // A leading "*" marks a part; other texts, empty ones included, are delivered as they are.
    if (!buffer.empty() && buffer.front() == '*') {
      std::int16_t number = 0, index = 0, count = 0;
      std::string_view chunk;
      if (!ParseHeader(std::string_view(buffer).substr(1), &number, &index, &count, &chunk)) {
        problems_.push_back("Mailslot " + mailslotName_ + ": a message from " + from +
                            " begins with \"*\" but has no part header; dropped");
        continue;
      }
      StorePart(sender, number, index, count, chunk);
      storedPart = true;
      continue;
    }
    deliver(std::move(buffer), sender);
  }

  // Only a pass that stored a part can have completed a text.
  if (storedPart) {
    for (std::size_t i = 1; i < pending_.size(); ++i) {
      PendingMessage& slot = pending_[i];
      if (slot.PartCount == -1 || slot.PartsReceived != slot.PartCount) continue;
      std::string joined;
      // The chunks are joined in the order slot.Parts holds them.
      for (const auto& [index, chunk] : slot.Parts) joined += chunk;
      // The joined text is credited to the writer of the first part received, the one that opened
      // the slot.
      deliver(std::move(joined), slot.From);
      FreeSlot(slot);
    }
  }

  const auto now = Now();
  // Expiry runs on every pass and covers free slots too, which only get a new stamp.
  for (std::size_t i = 1; i < pending_.size(); ++i) {
    PendingMessage& slot = pending_[i];
    // The age is truncated to whole seconds, so a text whose first part came 30.9 s ago stays and
    // one from 31 s ago is freed.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - slot.FirstSeen) > kSlotLifetime) FreeSlot(slot);
  }
  // Texts completed from parts held since earlier passes count too, so delivered may exceed the
  // messages read in this pass.
  return delivered;
}

std::int16_t cvbMailslot::ReadWhole(std::vector<std::string>& Messages) {
  Messages.clear();
  const std::int16_t waiting = CheckForMessages();
  // Index 0 is the same placeholder here as in ReadJoining.
  Messages.assign(1, std::string());
  senders_.assign(1, MailslotSender{});
  std::int16_t delivered = 0;
  for (std::int16_t n = 0; n < waiting; ++n) {
    DWORD nextSize = MAILSLOT_NO_MESSAGE;
    if (!GetMailslotInfo(handle_, nullptr, &nextSize, nullptr, nullptr) || nextSize == MAILSLOT_NO_MESSAGE) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a waiting message could no longer be found");
      break;
    }
    MailslotSender sender;
    GetMailslotSender(handle_, &sender);
    // As in ReadJoining, a long message is read whole so that it leaves the mailslot.
    std::string buffer(std::max<DWORD>(nextSize, kNotifierBuffer), '\0');
    DWORD read = 0;
    if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a message could not be read (" +
                          std::string(Win32ErrorName(GetLastError())) + ")");
      break;
    }
    if (read > kNotifierBuffer) {
      problems_.push_back("Mailslot " + mailslotName_ + ": a message of " + std::to_string(read) +
                          " bytes is longer than the " + std::to_string(kNotifierBuffer) +
                          " bytes this reader takes; dropped");
      continue;
    }
    buffer.resize(read);
    Messages.emplace_back(platform::TrimBlanks(buffer));
    senders_.push_back(sender);
    ++delivered;
  }
  return delivered;
}

}  // namespace vardel
