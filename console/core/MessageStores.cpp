// Slot stores and the pause ring.
#include "console/core/MessageStores.h"

#include <algorithm>

namespace vardel {
namespace {
// The reference Text returns for a slot outside the store, so callers never index past the vector.
const std::string kEmpty;
}

// Freed slots come back oldest-freed first, and the vector grows only when none is free. Slot 0
// never gets a message because Clear leaves one unused element. On a fresh store, size 1 becomes
// 2, giving slot 1.
std::optional<std::int32_t> NetBiosStore::Add(std::string text) {
  std::int32_t slot;
  if (!free_.empty()) {
    slot = free_.front();
    free_.pop_front();
  } else {
    if (HighestSlot() >= kHighestSlot) return std::nullopt;
    slots_.emplace_back();
    slot = HighestSlot();
  }
  slots_[static_cast<std::size_t>(slot)] = std::move(text);
  ++count_;
  return slot;
}

void NetBiosStore::Free(std::int32_t slot) {
  // Slot 0 and a slot that is already empty are ignored, so freeing twice neither queues the slot
  // twice nor lowers the count twice.
  if (slot <= 0 || slot > HighestSlot() || slots_[static_cast<std::size_t>(slot)].empty()) return;
  slots_[static_cast<std::size_t>(slot)].clear();
  free_.push_back(slot);
  --count_;
}

void NetBiosStore::Clear() {
  slots_.assign(1, std::string());
  free_.clear();
  count_ = 0;
}

const std::string& NetBiosStore::Text(std::int32_t slot) const {
  if (slot < 0 || slot > HighestSlot()) return kEmpty;
  return slots_[static_cast<std::size_t>(slot)];
}

// Nothing is reserved here, because the count rises only in Store. Store must therefore follow
// before the next TakeSlot, or both calls get the same slot.
std::int32_t SyslogStore::TakeSlot() {
  if (!free_.empty()) {
    const std::int32_t slot = free_.front();
    free_.pop_front();
    return slot;
  }
  return count_;
}

void SyslogStore::Store(std::int32_t slot, std::string text) {
  if (slot < 0) return;
  if (slot > HighestSlot()) slots_.resize(static_cast<std::size_t>(slot) + 1);
  slots_[static_cast<std::size_t>(slot)] = std::move(text);
  ++count_;
  // The store doubles when count equals highest less one. Starting from slots 0-50000, the 49999th
  // stored message makes the count 49999, which equals 50000 − 1, so the store resizes to 100001
  // elements and the highest slot becomes 100000.
  if (count_ == HighestSlot() - 1) slots_.resize(static_cast<std::size_t>(HighestSlot()) * 2 + 1);
}

void SyslogStore::Free(std::int32_t slot) {
  if (slot < 0 || slot > HighestSlot() || slots_[static_cast<std::size_t>(slot)].empty()) return;
  slots_[static_cast<std::size_t>(slot)].clear();
  free_.push_back(slot);
  --count_;
}

void SyslogStore::Reset(std::int32_t highestSlot) {
  slots_.assign(static_cast<std::size_t>(highestSlot) + 1, std::string());
  free_.clear();
  count_ = 0;
}

const std::string& SyslogStore::Text(std::int32_t slot) const {
  if (slot < 0 || slot > HighestSlot()) return kEmpty;
  return slots_[static_cast<std::size_t>(slot)];
}

void PauseRing::Hold(std::string text) {
  ++pausedCount_;
  // The c-th datagram goes to slot (c − 1) mod 30000 + 1: c = 1 lands in slot 1, c = 30000 in slot
  // 30000, and c = 30001 back in slot 1.
  slots_[static_cast<std::size_t>((pausedCount_ - 1) % kSlots + 1)] = std::move(text);
}

std::vector<std::string> PauseRing::TakeAll() {
  std::vector<std::string> out;
  const std::int32_t n = std::min(pausedCount_, kSlots);
  out.reserve(static_cast<std::size_t>(n));
  // Texts are moved out in slot order, not arrival order, so after a wrap the oldest kept datagram
  // is not first.
  for (std::int32_t i = 1; i <= n; ++i) out.push_back(std::move(slots_[static_cast<std::size_t>(i)]));
  pausedCount_ = 0;
  return out;
}

}  // namespace vardel
