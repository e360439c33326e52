// The platform layer on Windows: the system's preferred random generator
// (BCryptGenRandom), the process environment, the thread id, and no fork to
// notice.
// The lean windows.h, without its min and max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/platform.h"

namespace bcrypt_native {

int os_random(void* buffer, std::size_t length) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ULONG chunk =
        static_cast<ULONG>(std::min<std::size_t>(length, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return EIO;
    }
    out += chunk;
    length -= chunk;
  }
  return 0;
}

const char* os_error_text(int error, char* buffer, std::size_t size) noexcept {
  buffer[0] = '\0';
  return strerror_s(buffer, size, error) == 0 ? buffer : "unknown error";
}

// Windows processes never fork.
std::uint64_t fork_generation() noexcept { return 0; }

// Node.js sets process.env with SetEnvironmentVariableW, in the process's
// block; the C runtime's getenv reads a copy taken when it started.
const char* os_environment_variable(const char* name, std::span<char> buffer) noexcept {
  if (buffer.empty()) {
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  const DWORD length =
      GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) {
    buffer[0] = '\0';  // empty, or unset
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? nullptr : buffer.data();
  }
  return length < buffer.size() ? buffer.data() : nullptr;
}

std::uint64_t current_thread_id() noexcept {
  return static_cast<std::uint64_t>(GetCurrentThreadId());
}

}  // namespace bcrypt_native
