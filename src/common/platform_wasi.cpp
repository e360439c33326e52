// The platform layer in WebAssembly (wasm32-wasi): the host supplies the
// random source (WASI random_get, which the JavaScript loader serves from the
// runtime's cryptographic generator). A module instance never forks and runs
// on one thread; the loader names that thread for fault reports.
#include "common/platform_wasi.h"

#include <cstring>

#include "common/getentropy_fill.h"
#include "common/platform.h"

namespace bcrypt_native {
namespace {

std::uint64_t instance_thread_id = 0;

}  // namespace

int os_random(void* buffer, std::size_t length) noexcept {
  return fill_from_getentropy(buffer, length);
}

const char* os_error_text(int error, char* buffer, std::size_t size) noexcept {
  buffer[0] = '\0';
  return strerror_r(error, buffer, size) == 0 ? buffer : "unknown error";
}

std::uint64_t fork_generation() noexcept { return 0; }

// The loader gives the instance no environment: every variable is unset.
const char* os_environment_variable(const char* /*name*/, std::span<char> /*buffer*/) noexcept {
  return nullptr;
}

std::uint64_t current_thread_id() noexcept { return instance_thread_id; }

void set_current_thread_id(std::uint64_t id) noexcept { instance_thread_id = id; }

}  // namespace bcrypt_native

// The C++ runtime's hook for destructors of thread_local objects (the random
// generator's). The single-threaded wasm32-wasi runtime has none: its one
// thread ends with the instance, so they run at exit like static ones. The
// names are the C++ ABI's.
extern "C" int __cxa_atexit(  // NOLINT(bugprone-reserved-identifier)
    void (*destructor)(void*), void* object, void* dso_handle);
extern "C" int __cxa_thread_atexit(  // NOLINT(bugprone-reserved-identifier)
    void (*destructor)(void*), void* object, void* dso_handle) {
  return __cxa_atexit(destructor, object, dso_handle);
}
