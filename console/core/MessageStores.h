// The console's message stores: texts by slot number, slots freed by deletion taken
// again first, and the ring that holds datagrams while processing is paused.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vardel {

/// The received broadcasts: slot 0 unused, one slot more for each new message, at most
/// 32767 slots (slot numbers are 16-bit).
class NetBiosStore {
 public:
  static constexpr std::int32_t kHighestSlot = 32767;
  NetBiosStore() { Clear(); }
  /// Stores text in the first free slot, else a new last slot; nullopt when all 32767
  /// slots hold messages (the text is then not kept).
  std::optional<std::int32_t> Add(std::string text);
  /// Empties the slot and offers it again; an empty or unknown slot is left alone.
  void Free(std::int32_t slot);
  void Clear();
  const std::string& Text(std::int32_t slot) const;
  std::int32_t Count() const { return count_; }
  /// The highest slot number (the store has slots 0 to HighestSlot).
  std::int32_t HighestSlot() const { return static_cast<std::int32_t>(slots_.size()) - 1; }
  const std::deque<std::int32_t>& FreeSlots() const { return free_; }

 private:
  std::vector<std::string> slots_;
  std::deque<std::int32_t> free_;
  std::int32_t count_ = 0;
};

/// The received syslog messages in their stored form: slots 0 to 50000 at start; a new
/// message takes the first free slot, else slot Count; the store doubles when Count
/// reaches its highest slot number less one.
class SyslogStore {
 public:
  SyslogStore() { Reset(50000); }
  /// The slot the next message goes to; a free slot is taken off the free list.
  std::int32_t TakeSlot();
  /// Puts text into slot and counts it, doubling the store when it is nearly full.
  void Store(std::int32_t slot, std::string text);
  void Free(std::int32_t slot);
  /// Empties the store with room for slots 0 to highestSlot.
  void Reset(std::int32_t highestSlot);
  const std::string& Text(std::int32_t slot) const;
  std::int32_t Count() const { return count_; }
  std::int32_t HighestSlot() const { return static_cast<std::int32_t>(slots_.size()) - 1; }
  const std::deque<std::int32_t>& FreeSlots() const { return free_; }

 private:
  std::vector<std::string> slots_;
  std::deque<std::int32_t> free_;
  std::int32_t count_ = 0;
};

/// The datagrams received while processing is paused: the newest 30000, slot c of the
/// c-th datagram counted modulo 30000.
class PauseRing {
 public:
  static constexpr std::int32_t kSlots = 30000;
  PauseRing() : slots_(kSlots + 1) {}
  void Hold(std::string text);
  std::int32_t PausedCount() const { return pausedCount_; }
  /// The held texts in slot order (slots 1 to the smaller of PausedCount and 30000);
  /// the count starts again at 0.
  std::vector<std::string> TakeAll();
  const std::string& Slot(std::int32_t slot) const { return slots_.at(static_cast<std::size_t>(slot)); }

 private:
  std::vector<std::string> slots_;
  std::int32_t pausedCount_ = 0;
};

}  // namespace vardel
