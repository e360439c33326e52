// Internal faults: a broken invariant, a failed allocation, a host call that
// must not fail. They are never turned into JavaScript errors; the process
// reports the thread and the source location on standard error and aborts.
#pragma once

#include <string_view>

namespace bcrypt_native {

// Where a fault was detected. (std::source_location needs a compiler builtin
// that clang 14 lacks with libstdc++ 12; these builtins exist in both.)
struct SourceLocation {
  const char* file;
  unsigned line;
  const char* function;

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    return {file, line, function};
  }
};

[[noreturn]] void fatal(std::string_view message,
                        SourceLocation where = SourceLocation::current()) noexcept;

// Contract check that terminates instead of throwing.
inline void check(bool condition, std::string_view message,
                  SourceLocation where = SourceLocation::current()) noexcept {
  if (!condition) [[unlikely]] {
    fatal(message, where);
  }
}

}  // namespace bcrypt_native
