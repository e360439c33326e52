// What only the WebAssembly platform layer offers (platform_wasi.cpp).
#pragma once

#include <cstdint>

namespace bcrypt_native {

// Names the calling thread for fault reports: the host passes the runtime's
// thread id (0 on the JavaScript thread).
void set_current_thread_id(std::uint64_t id) noexcept;

// Runs the destructors of the calling thread's thread_local objects, last
// constructed first: a pool thread's last step before it leaves the module.
void run_thread_destructors() noexcept;

}  // namespace bcrypt_native
