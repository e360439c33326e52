// Internal faults: a broken invariant, a failed allocation, a host call that
// must not fail. They are never turned into JavaScript errors; the process
// reports the thread and the source location on standard error and aborts.
#pragma once

#include <source_location>
#include <string_view>

namespace bcrypt_native {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;

// Contract check that terminates instead of throwing.
inline void check(bool condition, std::string_view message,
                  std::source_location where = std::source_location::current()) noexcept {
  if (!condition) [[unlikely]] {
    fatal(message, where);
  }
}

}  // namespace bcrypt_native
