// Every native allocation of the module goes through mimalloc's own API, by
// way of these functions and the Allocator type. The process-wide malloc and
// the global operator new are left alone: the module lives in someone else's
// process. A failed allocation is an internal fault.
#pragma once

#include <atomic>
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

// A value in module-allocated memory that every copy of the handle shares;
// the last copy to let go destroys it and frees the block. `Count` counts the
// copies: a plain integer where one thread alone ever holds them, an atomic
// one where threads hold and drop copies each on their own. A default handle
// is empty and owns nothing.
template <class Value, class Count = std::uint32_t>
class Shared {
 public:
  Shared() noexcept = default;
  template <class... Args>
  [[nodiscard]] static Shared make(Args&&... args) noexcept {
    Shared handle;
    handle.block_ = make_owned<Block>(std::forward<Args>(args)...).release();
    return handle;
  }
  Shared(const Shared& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) {
      add_share(block_->shares);
    }
  }
  Shared(Shared&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  // Copies and moves alike: the handle given up is the one that lets go.
  Shared& operator=(Shared other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Shared() {
    if (block_ != nullptr && drop_share(block_->shares)) {
      Destroy<Block>{}(block_);
    }
  }

  [[nodiscard]] bool empty() const noexcept { return block_ == nullptr; }
  // Whether both hold shares of the same value (two empty ones do).
  [[nodiscard]] bool shares_with(const Shared& other) const noexcept {
    return block_ == other.block_;
  }
  [[nodiscard]] Value& operator*() const noexcept { return block_->value; }
  [[nodiscard]] Value* operator->() const noexcept { return &block_->value; }

 private:
  struct Block {
    template <class... Args>
    explicit Block(Args&&... args) noexcept : value{std::forward<Args>(args)...} {}
    Value value;
    Count shares{1};
  };

  static void add_share(std::uint32_t& shares) noexcept { ++shares; }
  static bool drop_share(std::uint32_t& shares) noexcept { return --shares == 0; }
  static void add_share(std::atomic<std::uint32_t>& shares) noexcept {
    shares.fetch_add(1, std::memory_order_relaxed);
  }
  // The last holder sees every write made through the others before it frees.
  static bool drop_share(std::atomic<std::uint32_t>& shares) noexcept {
    return shares.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }

  Block* block_ = nullptr;
};

}  // namespace bcrypt_native
