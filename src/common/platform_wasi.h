// What only the WebAssembly platform layer offers (platform_wasi.cpp).
#pragma once

#include <cstdint>

namespace bcrypt_native {

// Names the thread that runs this module instance, for fault reports: the
// JavaScript loader passes the runtime's thread id (0 on the main thread).
void set_current_thread_id(std::uint64_t id) noexcept;

}  // namespace bcrypt_native
