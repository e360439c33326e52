#include "common/address_set.h"

#include <bit>
#include <utility>

#include "common/fatal.h"

namespace bcrypt_native {
namespace {

// 2^64 divided by the golden ratio, odd: Knuth's multiplicative hashing.
constexpr std::uint64_t kGoldenMultiplier = 0x9E3779B97F4A7C15U;
constexpr std::uintptr_t kEmpty = 0;

}  // namespace

AddressSet::AddressSet() noexcept : slots_(kFirstCapacity, kEmpty) {}

std::size_t AddressSet::home_slot(std::uintptr_t address, std::size_t capacity) noexcept {
  const int bits = std::countr_zero(capacity);
  if (bits == 0) {
    return 0;
  }
  const std::uint64_t mixed = static_cast<std::uint64_t>(address) * kGoldenMultiplier;
  return static_cast<std::size_t>(mixed >> (64 - bits));
}

std::size_t AddressSet::find(std::uintptr_t address) const noexcept {
  const std::size_t mask = capacity() - 1;
  std::size_t slot = home_slot(address, capacity());
  while (slots_[slot] != kEmpty && slots_[slot] != address) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void AddressSet::insert(std::uintptr_t address) noexcept {
  check(address != kEmpty, "the null address cannot be a member");
  std::size_t slot = find(address);
  if (slots_[slot] == address) {
    return;
  }
  if (2 * (size_ + 1) > capacity()) {
    resize(2 * capacity());
    slot = find(address);
  }
  slots_[slot] = address;
  ++size_;
}

bool AddressSet::erase(std::uintptr_t address) noexcept {
  if (address == kEmpty) {
    return false;
  }
  const std::size_t slot = find(address);
  if (slots_[slot] != address) {
    return false;
  }
  close_gap(slot);
  --size_;
  if (capacity() > kFirstCapacity && 8 * size_ < capacity()) {
    resize(capacity() / 2);
  }
  return true;
}

bool AddressSet::contains(std::uintptr_t address) const noexcept {
  return address != kEmpty && slots_[find(address)] == address;
}

// Walks the run after the gap: a member whose search passes the gap on its
// way from its home slot moves into it, and its old slot becomes the gap.
// The run's end, an empty slot, ends the walk; the last gap is emptied.
void AddressSet::close_gap(std::size_t gap) noexcept {
  const std::size_t mask = capacity() - 1;
  for (std::size_t slot = (gap + 1) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
    const std::size_t home = home_slot(slots_[slot], capacity());
    if (((slot - home) & mask) >= ((slot - gap) & mask)) {
      slots_[gap] = slots_[slot];
      gap = slot;
    }
  }
  slots_[gap] = kEmpty;
}

void AddressSet::resize(std::size_t slots) noexcept {
  Vector<std::uintptr_t> previous(slots, kEmpty);
  slots_.swap(previous);  // the new table in place, the old one to be read
  for (const std::uintptr_t address : previous) {
    if (address != kEmpty) {
      slots_[find(address)] = address;
    }
  }
}

}  // namespace bcrypt_native
