#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"

namespace bcrypt_native {

void fatal(std::string_view message, SourceLocation where) noexcept {
  // stdio on a stack buffer: no allocation, since the fault may be a failed one.
  std::fprintf(stderr, "bcrypt-native: fatal error on thread %llu at %s:%u (%s): %.*s\n",
               static_cast<unsigned long long>(current_thread_id()), where.file, where.line,
               where.function, static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace bcrypt_native
