// A set of addresses (nonzero integers) with insertion, lookup and removal in
// constant expected time: one table of slots in module-allocated memory,
// open addressing with linear probing, zero for an empty slot. A removal
// moves the later members of its run back into the gap, so the table holds
// no tombstones and a lookup never walks past what is there. The table
// doubles when half full and halves when less than an eighth is used (never
// below its first size), so a member costs no block of its own and a run of
// insertions or removals costs amortised constant time each. Not
// synchronised: its owner locks around it where threads share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memory.h"

namespace bcrypt_native {

class AddressSet {
 public:
  static constexpr std::size_t kFirstCapacity = 64;

  AddressSet() noexcept;

  // Adds a nonzero address; one already there stays once.
  void insert(std::uintptr_t address) noexcept;
  // Takes the address out; false when it was not there.
  bool erase(std::uintptr_t address) noexcept;
  [[nodiscard]] bool contains(std::uintptr_t address) const noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return slots_.size(); }

  // The slot where the search for an address starts in a table of
  // `capacity` slots (a power of two): a multiplicative hash, whose high
  // bits depend on every bit of the address, so that aligned addresses
  // spread. For tests that build runs of addresses sharing a start.
  [[nodiscard]] static std::size_t home_slot(std::uintptr_t address, std::size_t capacity) noexcept;

 private:
  // The slot holding the address, or the empty slot where its search stops.
  [[nodiscard]] std::size_t find(std::uintptr_t address) const noexcept;
  void close_gap(std::size_t gap) noexcept;
  void resize(std::size_t slots) noexcept;

  Vector<std::uintptr_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace bcrypt_native
