/*
 * Fills buffers from the kernel's random source and reads the calling thread's number by whichever
 * call the platform offers.
 */
#include "common/platform.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>

#if defined(__FreeBSD__)
#include <pthread_np.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace bcrypt_native {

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
    // getrandom may deliver less than asked: if 300 bytes are wanted and 256 arrive, the next pass
    // requests the remaining 44.
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return 0;
}

std::uint64_t current_thread_id() noexcept {
#if defined(__FreeBSD__)
  return static_cast<std::uint64_t>(pthread_getthreadid_np());
#elif defined(__linux__)
  return static_cast<std::uint64_t>(syscall(SYS_gettid));
#else
  return reinterpret_cast<std::uint64_t>(pthread_self());
#endif
}

}  // namespace bcrypt_native
