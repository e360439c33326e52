// The few operating-system services that differ between Linux and FreeBSD.
// Everything platform-specific lives behind these two functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcrypt_native {

// Fills `length` bytes from the kernel's random source. Returns 0 or the errno
// value of the failure.
[[nodiscard]] int os_random(void* buffer, std::size_t length) noexcept;

// A number that identifies the calling thread in fault reports.
[[nodiscard]] std::uint64_t current_thread_id() noexcept;

}  // namespace bcrypt_native
