#include "common/memory.h"

#include <mimalloc.h>

#include <cstdio>
#include <cstdlib>

#include "common/fatal.h"
#include "common/secure_wipe.h"

namespace bcrypt_native {
namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
  fatal("out of memory");
}

void* checked(void* block, std::size_t size) noexcept {
  if (block == nullptr) [[unlikely]] {
    allocation_failed(size);
  }
  return block;
}

}  // namespace

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  return checked(mi_malloc_aligned(size == 0 ? 1 : size, alignment), size);
}

void* allocate_zeroed(std::size_t size, std::size_t alignment) noexcept {
  return checked(mi_zalloc_aligned(size == 0 ? 1 : size, alignment), size);
}

void* reallocate(void* block, std::size_t size, std::size_t alignment) noexcept {
  return checked(mi_realloc_aligned(block, size == 0 ? 1 : size, alignment), size);
}

void release(void* block) noexcept { mi_free(block); }

void release_wiped(void* block, std::size_t size) noexcept {
  if (block != nullptr) {
    secure_wipe(block, size);
    mi_free(block);
  }
}

bool owned_by_module_allocator(const void* block) noexcept { return mi_is_in_heap_region(block); }

}  // namespace bcrypt_native
