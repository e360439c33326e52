// A flag that is raised, and read from any thread: whether some work is
// still wanted. Its owner (an environment) and the work that stops with it
// hold shares of it, counted atomically, so either may outlive the other;
// the last share frees it, on whichever thread lets go of it.
//
// An owner that can tell only on its own thread that the work is no longer
// wanted (an environment learns that it ends only when its JavaScript thread
// looks) names itself when it makes the flag: work that runs long for it
// asks it to look now and then (ask_owner), and it raises the flag if so.
// An owner may also lower the flag again, where an end it announced was
// called off; work that gave up meanwhile is then its business.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/memory.h"

namespace bcrypt_native {

// Whoever a flag stops work for, where it learns only by looking whether the
// work is still wanted.
class StopOwner {
 public:
  // From any thread, while some work of the flag's runs and so the owner
  // lives: look soon (on the owner's own thread), and raise the flag if the
  // work is no longer wanted. Returns at once.
  virtual void look_soon() noexcept = 0;

 protected:
  StopOwner() noexcept = default;
  StopOwner(const StopOwner&) = default;
  StopOwner& operator=(const StopOwner&) = default;
  StopOwner(StopOwner&&) = default;
  StopOwner& operator=(StopOwner&&) = default;
  ~StopOwner() = default;
};

class StopFlag {
 public:
  StopFlag() noexcept = default;  // empty: never raised
  // `owner`, if any, must outlive every call of ask_owner().
  [[nodiscard]] static StopFlag make(StopOwner* owner = nullptr) noexcept;

  [[nodiscard]] bool raised() const noexcept;
  // Raises the flag. A second raise does nothing.
  void raise() const noexcept;
  // Lowers a raised flag again: the work it stopped is wanted after all.
  void lower() const noexcept;
  // Asks the owner, if the flag has one, to look whether to raise it. Called
  // only by work that runs for the owner, which lives while it does.
  void ask_owner() const noexcept;
  // The same flag (two empty ones are the same): work stopped by one owner.
  [[nodiscard]] bool same_as(const StopFlag& other) const noexcept {
    return flag_.shares_with(other.flag_);
  }

 private:
  struct State {
    explicit State(StopOwner* flag_owner) noexcept : owner(flag_owner) {}
    std::atomic<bool> raised{false};
    StopOwner* owner;
  };
  Shared<State, std::atomic<std::uint32_t>> flag_;
};

// Raises a flag kept in place by an owner that outlives every raise and
// read of it, as StopFlag::raise does.
void raise_stop(std::atomic<bool>& flag) noexcept;

// How many times the process has raised a flag so far: whoever holds work
// of many flags can tell cheaply whether any of them may have been raised
// since it last looked.
[[nodiscard]] std::uint32_t stop_flags_raised() noexcept;

}  // namespace bcrypt_native
