#include "common/secure_wipe.h"

#include <cstring>

namespace bcrypt_native {

void secure_wipe(void* data, std::size_t length) noexcept {
  if (length == 0) {
    return;
  }
  std::memset(data, 0, length);
  // The empty asm takes the pointer and clobbers memory, so the compiler must
  // assume the zeros are read and cannot elide the memset as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace bcrypt_native
