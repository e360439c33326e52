// The module's locks: a mutex, a reader-writer lock and their guards.
// Natively they are the standard library's. In WebAssembly the C++ library
// is built without threads (no std::mutex), while the module's threads share
// one memory: there the locks wait on a word of that memory with the
// engine's own wait and notify instructions, so a waiter sleeps instead of
// spinning and no wake-up is lost (a notify that comes before the wait
// starts makes the wait return at once: it compares the word first).
#pragma once

#if !defined(__wasm__)
#include <mutex>
#include <shared_mutex>
#else
#include <atomic>
#include <cstdint>
#endif

namespace bcrypt_native {

#if !defined(__wasm__)

using Mutex = std::mutex;
using SharedMutex = std::shared_mutex;
template <class Lockable>
using UniqueLock = std::unique_lock<Lockable>;
template <class Lockable>
using ScopedLock = std::scoped_lock<Lockable>;
template <class Lockable>
using SharedLock = std::shared_lock<Lockable>;

#else

namespace wasm_wait {

inline constexpr std::uint32_t kAll = ~std::uint32_t{0};

// Sleeps while `word` holds `expected`, until a wake or `timeout_ns` (-1:
// none): the engine compares and sleeps in one step. False where the time
// ran out.
inline bool wait_while(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                       std::int64_t timeout_ns = -1) noexcept {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::int32_t));
  constexpr std::int32_t kTimedOut = 2;
  return __builtin_wasm_memory_atomic_wait32(reinterpret_cast<std::int32_t*>(&word),
                                             static_cast<std::int32_t>(expected),
                                             timeout_ns) != kTimedOut;
}

inline void wake(std::atomic<std::uint32_t>& word, std::uint32_t count) noexcept {
  static_cast<void>(
      __builtin_wasm_memory_atomic_notify(reinterpret_cast<std::int32_t*>(&word), count));
}

}  // namespace wasm_wait

// Three states: free, held, held with waiters; only an unlock that sees
// waiters pays for a notify.
class Mutex {
 public:
  Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept {
    std::uint32_t seen = kFree;
    if (state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) {
      return;
    }
    if (seen != kContended) {
      seen = state_.exchange(kContended, std::memory_order_acquire);
    }
    while (seen != kFree) {
      static_cast<void>(wasm_wait::wait_while(state_, kContended));
      seen = state_.exchange(kContended, std::memory_order_acquire);
    }
  }

  [[nodiscard]] bool try_lock() noexcept {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
  }

  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) {
      wasm_wait::wake(state_, 1);
    }
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kContended = 2;
  std::atomic<std::uint32_t> state_{kFree};
};

// A count of readers, or every bit set for one writer. Rarely contended
// (the registration tables): waiters sleep on the word and every release
// wakes them all to look again.
class SharedMutex {
 public:
  SharedMutex() noexcept = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() noexcept {
    std::uint32_t seen = 0;
    while (!state_.compare_exchange_weak(seen, kWriter, std::memory_order_acquire)) {
      if (seen != 0) {
        static_cast<void>(wasm_wait::wait_while(state_, seen));
      }
      seen = 0;
    }
  }
  void unlock() noexcept {
    state_.store(0, std::memory_order_release);
    wasm_wait::wake(state_, wasm_wait::kAll);
  }

  void lock_shared() noexcept {
    std::uint32_t seen = state_.load(std::memory_order_relaxed);
    for (;;) {
      if (seen == kWriter) {
        static_cast<void>(wasm_wait::wait_while(state_, kWriter));
        seen = state_.load(std::memory_order_relaxed);
      } else if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire)) {
        return;
      }
    }
  }
  void unlock_shared() noexcept {
    if (state_.fetch_sub(1, std::memory_order_release) == 1) {
      wasm_wait::wake(state_, wasm_wait::kAll);
    }
  }

 private:
  static constexpr std::uint32_t kWriter = ~std::uint32_t{0};
  std::atomic<std::uint32_t> state_{0};
};

// The guards, with just what the module uses of the standard ones.
template <class Lockable>
class UniqueLock {
 public:
  explicit UniqueLock(Lockable& lockable) noexcept : lockable_(lockable) { lock(); }
  ~UniqueLock() {
    if (owns_) {
      lockable_.unlock();
    }
  }
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void lock() noexcept {
    lockable_.lock();
    owns_ = true;
  }
  void unlock() noexcept {
    owns_ = false;
    lockable_.unlock();
  }
  [[nodiscard]] bool owns_lock() const noexcept { return owns_; }

 private:
  Lockable& lockable_;
  bool owns_ = false;
};

template <class Lockable>
class ScopedLock {
 public:
  explicit ScopedLock(Lockable& lockable) noexcept : lockable_(lockable) { lockable_.lock(); }
  ~ScopedLock() { lockable_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lockable_;
};

template <class Lockable>
class SharedLock {
 public:
  explicit SharedLock(Lockable& lockable) noexcept : lockable_(lockable) {
    lockable_.lock_shared();
  }
  ~SharedLock() { lockable_.unlock_shared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  Lockable& lockable_;
};

#endif

}  // namespace bcrypt_native
