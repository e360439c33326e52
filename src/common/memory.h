// Every native allocation of the module goes through mimalloc's own API, by
// way of these functions and the Allocator type. The process-wide malloc and
// the global operator new are left alone: the module lives in someone else's
// process. A failed allocation is an internal fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bcrypt_native {

inline constexpr std::size_t kDefaultAlignment = alignof(std::max_align_t);

[[nodiscard]] void* allocate(std::size_t size, std::size_t alignment = kDefaultAlignment) noexcept;
[[nodiscard]] void* allocate_zeroed(std::size_t size,
                                    std::size_t alignment = kDefaultAlignment) noexcept;
[[nodiscard]] void* reallocate(void* block, std::size_t size,
                               std::size_t alignment = kDefaultAlignment) noexcept;
void release(void* block) noexcept;

// Wipes `size` bytes and then releases the block: for buffers that held secrets.
void release_wiped(void* block, std::size_t size) noexcept;

// True when the block was handed out by the module's allocator.
[[nodiscard]] bool owned_by_module_allocator(const void* block) noexcept;

// For tests: `observer` sees every block just before it is freed, while its
// bytes are still readable. Returns the previous observer; null stops it.
// Built into every configuration, so that the release path the tests watch
// is the one that ships. Not thread-safe: a test sets it while no other
// thread allocates.
using ReleaseObserver = void (*)(const void* block) noexcept;
ReleaseObserver observe_releases(ReleaseObserver observer) noexcept;

// For tests and benchmarks: how many blocks the module's allocator has handed
// out since load (a reallocation counts as one). From any thread.
[[nodiscard]] std::uint64_t allocation_count() noexcept;

// Standard allocator over the functions above, for containers.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)

  // T is whatever a container stores, pointers included (a hash table's
  // buckets): sizeof(T) is meant even where T is a pointer type.
  [[nodiscard]] T* allocate(std::size_t count) noexcept {
    constexpr std::size_t kSize = sizeof(T);  // NOLINT(bugprone-sizeof-expression)
    if (count > static_cast<std::size_t>(-1) / kSize) {
      count = static_cast<std::size_t>(-1);  // reported as a failed allocation
    }
    return static_cast<T*>(bcrypt_native::allocate(count * kSize, alignof(T)));
  }
  void deallocate(T* block, std::size_t /*count*/) noexcept { release(block); }

  friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
// Concatenates text pieces into one module-allocated string.
[[nodiscard]] String join(std::initializer_list<std::string_view> parts) noexcept;

template <class T>
using Vector = std::vector<T, Allocator<T>>;

// An owned byte buffer for secrets (copies of passwords and hashes): zeroed
// when allocated, wiped before it is freed. Move-only.
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  // `capacity` zero bytes, all in use.
  [[nodiscard]] static SecretBytes zeroed(std::size_t capacity) noexcept;
  [[nodiscard]] static SecretBytes copy_of(std::span<const std::uint8_t> bytes) noexcept;

  [[nodiscard]] std::uint8_t* data() noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Keeps the first `size` bytes (at most the capacity) as the value.
  void truncate(std::size_t size) noexcept { size_ = size < capacity_ ? size : capacity_; }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::string_view text() const noexcept {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// unique_ptr whose object lives in module-allocated memory.
template <class T>
struct Destroy {
  void operator()(T* object) const noexcept {
    object->~T();
    release(object);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Destroy<T>>;

template <class T, class... Args>
[[nodiscard]] Owned<T> make_owned(Args&&... args) {
  void* block = allocate(sizeof(T), alignof(T));
  return Owned<T>(::new (block) T(std::forward<Args>(args)...));
}

}  // namespace bcrypt_native
