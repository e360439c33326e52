// The few operating-system services that differ between platforms: POSIX
// systems (Linux, FreeBSD, macOS) in platform_posix.cpp, Windows in
// platform_windows.cpp, WebAssembly in platform_wasi.cpp. Everything
// platform-specific lives behind these.
#pragma once

#include <chrono>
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

// A monotonic clock for intervals. Natively the standard library's steady
// clock; in WebAssembly the C library's monotonic clock, since the C++
// library's clock object is built without the threads the module has.
struct SteadyClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<SteadyClock>;
  static constexpr bool is_steady = true;
#if defined(__wasm__)
  [[nodiscard]] static time_point now() noexcept;
#else
  [[nodiscard]] static time_point now() noexcept {
    return time_point(
        std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
  }
#endif
};

}  // namespace bcrypt_native
