#include "common/memory.h"

#include <mimalloc.h>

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

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release_wiped(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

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
  text.reserve(length);
  for (std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

bool owned_by_module_allocator(const void* block) noexcept { return mi_is_in_heap_region(block); }

}  // namespace bcrypt_native
