// The few operating-system services that differ between platforms: POSIX
// systems (Linux, FreeBSD, macOS) in platform_posix.cpp, Windows in
// platform_windows.cpp, WebAssembly in platform_wasi.cpp; the waiting lock
// and condition of the systems with threads in waiting.cpp. Everything
// platform-specific lives behind these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bcrypt_native {

// Fills `length` bytes from the kernel's random source. Returns 0 or the errno
// value of the failure.
[[nodiscard]] int os_random(void* buffer, std::size_t length) noexcept;

// The text of an errno value, for fault reports: the C library's message,
// held in `buffer` or in static storage.
[[nodiscard]] const char* os_error_text(int error, char* buffer, std::size_t size) noexcept;

// A counter that grows in the child of every fork (a pthread_atfork handler),
// so per-thread state can notice a fork without a system call per check.
[[nodiscard]] std::uint64_t fork_generation() noexcept;

// The value of the environment variable `name` as Node.js's process.env
// sees and sets it (the C library's environment on POSIX; on Windows the
// process's own block, which the C runtime's copy does not follow), copied
// into `buffer` with a terminating zero; null where it is unset or does not
// fit.
[[nodiscard]] const char* os_environment_variable(const char* name,
                                                  std::span<char> buffer) noexcept;

// A number that identifies the calling thread in fault reports.
[[nodiscard]] std::uint64_t current_thread_id() noexcept;

// The process's one lock and condition for threads that wait for each
// other: the platform's own (pthreads; an SRW lock and condition variable on
// Windows), in waiting.cpp. sleep_waiting() is called with the lock held,
// releases it while asleep and holds it again when it returns, early or not.
void lock_waiting() noexcept;
void unlock_waiting() noexcept;
void sleep_waiting() noexcept;
void wake_waiting() noexcept;

// Sleeping until a condition holds, say until a counter moves on. Whoever
// changes what `done` reads (atomics only) calls wake_all_waiting()
// afterwards: as `done` is evaluated under the waiting lock and the waker
// takes that lock after its change, either the waiter sees the change or it
// is already asleep when the wake comes, so no wake-up is lost.
//
// Not std::atomic::wait: libstdc++ has no futex on Windows and parks waiters
// in a shared pool there, which misses some notifications (a pool thread then
// sleeps for ever). Not std::condition_variable: the C++ runtime's wait
// carries a symbol version newer than the oldest runtime the Linux binaries
// support.
template <class Done>
inline void wait_until(Done done) noexcept {
  lock_waiting();
  while (!done()) {
    sleep_waiting();
  }
  unlock_waiting();
}

// Returns once `counter` no longer holds `seen`.
inline void wait_while_equal(const std::atomic<std::uint32_t>& counter,
                             std::uint32_t seen) noexcept {
  wait_until([&] { return counter.load(std::memory_order_acquire) != seen; });
}

inline void wake_all_waiting() noexcept {
  lock_waiting();
  unlock_waiting();
  wake_waiting();
}

}  // namespace bcrypt_native
