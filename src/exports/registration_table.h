// A process-wide registration table: filled at load, read by every
// environment's initialisation, guarded by a reader-writer lock.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <shared_mutex>

#include "common/fatal.h"

namespace bcrypt_native::exports {

// Fixed capacity: the tables never allocate, and they are full after load.
template <class Entry, std::size_t Capacity>
class Table {
 public:
  void append(Entry entry) noexcept {
    std::unique_lock lock(mutex_);
    check(count_ < Capacity, "registration table is full");
    entries_[count_++] = entry;
  }
  template <class Lock, class Visit>
  void visit(Visit visit) noexcept {
    Lock lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      visit(entries_[i]);
    }
  }

 private:
  std::shared_mutex mutex_;
  std::array<Entry, Capacity> entries_{};
  std::size_t count_ = 0;
};

}  // namespace bcrypt_native::exports
