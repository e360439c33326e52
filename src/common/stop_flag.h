// A flag that is raised, and read from any thread: whether some work is
// still wanted. Its owner (an environment) and the work that stops with it
// hold shares of it, counted atomically, so either may outlive the other;
// the last share frees it, on whichever thread lets go of it.
//
// An owner may also lower the flag again, where an end it announced was
// called off; work that gave up meanwhile is then its business.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/memory.h"

namespace bcrypt_native {

class StopFlag {
 public:
  StopFlag() noexcept = default;  // empty: never raised
  [[nodiscard]] static StopFlag make() noexcept;

  [[nodiscard]] bool raised() const noexcept;
  // Raises the flag. A second raise does nothing.
  void raise() const noexcept;
  // Lowers a raised flag again: the work it stopped is wanted after all.
  void lower() const noexcept;
  // The same flag (two empty ones are the same): work stopped by one owner.
  [[nodiscard]] bool same_as(const StopFlag& other) const noexcept {
    return flag_.shares_with(other.flag_);
  }

 private:
  Shared<std::atomic<bool>, std::atomic<std::uint32_t>> flag_;
};

// Raises a flag kept in place by an owner that outlives every raise and
// read of it, as StopFlag::raise does.
void raise_stop(std::atomic<bool>& flag) noexcept;

// How many times the process has raised a flag so far: whoever holds work
// of many flags can tell cheaply whether any of them may have been raised
// since it last looked.
[[nodiscard]] std::uint32_t stop_flags_raised() noexcept;

}  // namespace bcrypt_native
