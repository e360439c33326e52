// The platform layer on POSIX systems: Linux (glibc or musl), FreeBSD, macOS.
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

#if defined(__APPLE__)
#include "common/getentropy_fill.h"
#endif

#if defined(__FreeBSD__)
#include <pthread_np.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#endif

namespace bcrypt_native {
namespace {

// strerror_r comes in two forms: the XSI one (FreeBSD) returns 0 and fills the
// buffer, the GNU one (glibc with _GNU_SOURCE) returns the text itself.
[[maybe_unused]] const char* error_text_from(int result, const char* buffer) noexcept {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* error_text_from(const char* text, const char* /*buffer*/) noexcept {
  return text;
}

}  // namespace

#if defined(__APPLE__)
// macOS has no getrandom.
int os_random(void* buffer, std::size_t length) noexcept {
  return fill_from_getentropy(buffer, length);
}
#else
int os_random(void* buffer, std::size_t length) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return 0;
}
#endif

const char* os_error_text(int error, char* buffer, std::size_t size) noexcept {
  buffer[0] = '\0';
  return error_text_from(strerror_r(error, buffer, size), buffer);
}

namespace {

std::atomic<std::uint64_t> forks_seen{0};

void count_fork_in_child() noexcept { forks_seen.fetch_add(1, std::memory_order_relaxed); }

// Registered while the library loads, before any thread can draw.
[[maybe_unused]] const int fork_handler_registered =
    pthread_atfork(nullptr, nullptr, count_fork_in_child);

}  // namespace

std::uint64_t fork_generation() noexcept { return forks_seen.load(std::memory_order_relaxed); }

// Node.js sets process.env with setenv, in the environment getenv reads.
const char* os_environment_variable(const char* name, std::span<char> buffer) noexcept {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return nullptr;
  }
  const std::size_t length = std::strlen(value);
  if (length >= buffer.size()) {
    return nullptr;
  }
  std::memcpy(buffer.data(), value, length + 1);
  return buffer.data();
}

std::uint64_t current_thread_id() noexcept {
#if defined(__FreeBSD__)
  return static_cast<std::uint64_t>(pthread_getthreadid_np());
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return id;
#elif defined(__linux__)
  return static_cast<std::uint64_t>(syscall(SYS_gettid));
#else
  return reinterpret_cast<std::uint64_t>(pthread_self());
#endif
}

}  // namespace bcrypt_native
