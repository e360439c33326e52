// The platform layer in WebAssembly (wasm32 with shared memory): one module
// whose instances run on the JavaScript thread and on pool threads over one
// memory. The host (lib/wasm/) serves the random source (WASI random_get,
// from the runtime's cryptographic generator), the clock and the
// environment; the module never forks.
#include "common/platform_wasi.h"

#include <array>
#include <cstring>
#include <ctime>

#include "common/getentropy_fill.h"
#include "common/platform.h"

// Copies the value of the environment variable named by `name` into
// `buffer` (NUL-terminated); returns its length, or -1 where it is unset or
// does not fit. The host reads its runtime's process.env at each call.
extern "C" __attribute__((import_module("bcrypt_native"), import_name("environment_variable")))
std::int32_t
bn_environment_variable(const char* name, std::size_t name_length, char* buffer, std::size_t size);

namespace bcrypt_native {
namespace {

thread_local std::uint64_t thread_id = 0;

// The destructors of a thread's thread_local objects, run when the thread
// leaves the module. A handful exist (the random generator's).
struct ThreadDestructor {
  void (*destructor)(void*);
  void* object;
};
constexpr std::size_t kMostThreadDestructors = 8;
thread_local std::array<ThreadDestructor, kMostThreadDestructors> thread_destructors{};
thread_local std::size_t thread_destructor_count = 0;

}  // namespace

int os_random(void* buffer, std::size_t length) noexcept {
  return fill_from_getentropy(buffer, length);
}

const char* os_error_text(int error, char* buffer, std::size_t size) noexcept {
  buffer[0] = '\0';
  return strerror_r(error, buffer, size) == 0 ? buffer : "unknown error";
}

std::uint64_t fork_generation() noexcept { return 0; }

const char* os_environment_variable(const char* name, std::span<char> buffer) noexcept {
  if (buffer.empty()) {
    return nullptr;
  }
  const std::int32_t length =
      bn_environment_variable(name, std::strlen(name), buffer.data(), buffer.size());
  return length < 0 ? nullptr : buffer.data();
}

std::uint64_t current_thread_id() noexcept { return thread_id; }

void set_current_thread_id(std::uint64_t id) noexcept { thread_id = id; }

SteadyClock::time_point SteadyClock::now() noexcept {
  timespec now{};
  static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &now));
  return time_point(duration(static_cast<rep>(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
}

void run_thread_destructors() noexcept {
  while (thread_destructor_count > 0) {
    const ThreadDestructor last = thread_destructors[--thread_destructor_count];
    last.destructor(last.object);
  }
}

}  // namespace bcrypt_native

// The C++ runtime's hook for destructors of thread_local objects; the names
// are the C++ ABI's. The objects of a pool thread end when it leaves; the
// JavaScript thread's live as long as its instance.
extern "C" int __cxa_thread_atexit(  // NOLINT(bugprone-reserved-identifier)
    void (*destructor)(void*), void* object, void* /*dso_handle*/) {
  using namespace bcrypt_native;
  if (thread_destructor_count == thread_destructors.size()) {
    return -1;
  }
  thread_destructors[thread_destructor_count++] = {destructor, object};
  return 0;
}
