/*
 * Hands out, resizes and frees the module's memory through one of two backends, chosen at build
 * time: the C allocator under a sanitizer, mimalloc otherwise. Both pass each new block through
 * the same check, which aborts on null and counts the rest, so callers never see a failed
 * allocation. Frees meet in release(), where the observer is told before the backend takes the
 * block back. SecretBytes and the wiping release build on these functions.
 */
#include "common/memory.h"

#if defined(BCRYPT_NATIVE_SANITIZER_ALLOCATOR)
#include <malloc.h>
// From the sanitizer runtime (gcc ships no header for it): nonzero when the
// block came from the sanitizer's allocator.
extern "C" int __sanitizer_get_ownership(const volatile void* block);
#else
#include <mimalloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/fatal.h"
#include "common/secure_wipe.h"

namespace bcrypt_native {
namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
  fatal("out of memory");
}

std::atomic<std::uint64_t> allocations{0};

// The count goes up only after the null test, so it holds successes alone. `size` is the caller's
// own figure, used just for the failure report: a request for 0 bytes is reported as 0 although
// the backend was asked for 1.
void* checked(void* block, std::size_t size) noexcept {
  if (block == nullptr) [[unlikely]] {
    allocation_failed(size);
  }
  allocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

#if defined(BCRYPT_NATIVE_SANITIZER_ALLOCATOR)
// Sanitizer builds take their blocks from the C allocator, which
// AddressSanitizer replaces: every block of the module is then bounds-checked
// and leak-tracked. mimalloc's own pages would be invisible to it.
namespace {

void* system_allocate(std::size_t size, std::size_t alignment) noexcept {
  void* block = nullptr;
  const std::size_t bytes = size == 0 ? 1 : size;
  // posix_memalign rejects alignments below a pointer's size, so the 1 that SecretBytes asks for
  // becomes 8 on a 64-bit system. It reports failure by its return value, hence the explicit null
  // for checked().
  if (posix_memalign(&block, std::max(alignment, sizeof(void*)), bytes) != 0) {
    block = nullptr;
  }
  return checked(block, size);
}

void free_block(void* block) noexcept { std::free(block); }

}  // namespace

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  return system_allocate(size, alignment);
}

void* allocate_zeroed(std::size_t size, std::size_t alignment) noexcept {
  void* block = system_allocate(size, alignment);
  std::memset(block, 0, size == 0 ? 1 : size);
  return block;
}

void* reallocate(void* block, std::size_t size, std::size_t alignment) noexcept {
  void* moved = system_allocate(size, alignment);
  if (block != nullptr) {
    // The old size is not passed in, so the allocator's figure bounds the copy: shrinking to 16
    // bytes copies at most 16, and growing leaves the added tail unset.
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    release(block);
  }
  return moved;
}

bool owned_by_module_allocator(const void* block) noexcept {
  return __sanitizer_get_ownership(block) != 0;
}
#else
namespace {

void free_block(void* block) noexcept { mi_free(block); }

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

bool owned_by_module_allocator(const void* block) noexcept { return mi_is_in_heap_region(block); }
#endif

namespace {
ReleaseObserver release_observer = nullptr;
}  // namespace

std::uint64_t allocation_count() noexcept { return allocations.load(std::memory_order_relaxed); }

ReleaseObserver observe_releases(ReleaseObserver observer) noexcept {
  return std::exchange(release_observer, observer);
}

void release(void* block) noexcept {
  if (release_observer != nullptr && block != nullptr) {
    release_observer(block);
  }
  free_block(block);
}

void release_wiped(void* block, std::size_t size) noexcept {
  if (block != nullptr) {
    // Wiping comes first, so an observer called from release() already sees zeros.
    secure_wipe(block, size);
    release(block);
  }
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this test a self-move would wipe and free the very buffer it is meant to keep.
  if (this != &other) {
    release_wiped(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Wipes by capacity, not size, because truncate() lowers only the size: a 72-byte buffer cut to 60
// still has all 72 bytes cleared. A moved-from object holds null, which release_wiped skips.
SecretBytes::~SecretBytes() { release_wiped(data_, capacity_); }

SecretBytes SecretBytes::zeroed(std::size_t capacity) noexcept {
  SecretBytes buffer;
  buffer.data_ = static_cast<std::uint8_t*>(allocate_zeroed(capacity, 1));
  buffer.size_ = capacity;
  buffer.capacity_ = capacity;
  return buffer;
}

SecretBytes SecretBytes::copy_of(std::span<const std::uint8_t> bytes) noexcept {
  SecretBytes buffer = zeroed(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(buffer.data_, bytes.data(), bytes.size());
  }
  return buffer;
}

String join(std::initializer_list<std::string_view> parts) noexcept {
  std::size_t length = 0;
  for (std::string_view part : parts) {
    length += part.size();
  }
  String text;
  // Reserving the summed length first means the appends never regrow the string.
  text.reserve(length);
  for (std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

}  // namespace bcrypt_native
