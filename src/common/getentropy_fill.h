// os_random (platform.h) where the system's random source is getentropy,
// which fills at most 256 bytes a call: macOS (platform_posix.cpp) and WASI
// (platform_wasi.cpp).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace bcrypt_native {

// Returns 0 or the errno value of the failure.
[[nodiscard]] inline int fill_from_getentropy(void* buffer, std::size_t length) noexcept {
  constexpr std::size_t kMaxEntropyBytes = 256;
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const std::size_t chunk = std::min(length, kMaxEntropyBytes);
    if (getentropy(out, chunk) != 0) {
      return errno;
    }
    out += chunk;
    length -= chunk;
  }
  return 0;
}

}  // namespace bcrypt_native
