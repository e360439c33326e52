// What a native process's runtime gives the binding and the WebAssembly
// module must give itself: the C allocator (over mimalloc, like every
// allocation of the module), the C++ static-initialisation guards, and each
// thread's own thread-local block and stack. Debian's C++ runtime libraries
// for wasm32 are built without threads and refuse a shared memory, so the
// module links none of them.
//
// Threads: the JavaScript thread enters first (bn_main_thread_enter, before
// the constructors run); each pool thread is an instance of the same module
// on a worker over the same memory, which the host gives a block of the
// module's memory for its thread-local variables and its stack
// (bn_thread_block_allocate) and releases after the worker has ended.
#include <mimalloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/lock.h"
#include "common/memory.h"
#include "common/platform_wasi.h"
#include "js/errors.h"

// Made by the linker for a module with shared memory.
extern "C" void __wasm_init_tls(void* block);  // NOLINT(bugprone-reserved-identifier)

namespace {

constexpr std::size_t kThreadStackSize = 256 * 1024;

// The JavaScript thread's thread-local block: static, since the allocator
// itself keeps its state there.
constexpr std::size_t kMainThreadLocalCapacity = 8 * 1024;
constexpr std::size_t kMainThreadLocalAlignment = 64;
alignas(kMainThreadLocalAlignment) unsigned char main_thread_locals[kMainThreadLocalCapacity];

std::size_t thread_local_size() noexcept {
  const std::size_t align = __builtin_wasm_tls_align();
  return (__builtin_wasm_tls_size() + align - 1) / align * align;
}

}  // namespace

extern "C" {

// 0 when the JavaScript thread's thread-local block is in place, -1 where the
// module's thread-local variables outgrow it.
__attribute__((export_name("bn_main_thread_enter"))) std::int32_t bn_main_thread_enter() {
  if (__builtin_wasm_tls_size() > kMainThreadLocalCapacity ||
      __builtin_wasm_tls_align() > kMainThreadLocalAlignment) {
    return -1;
  }
  __wasm_init_tls(main_thread_locals);
  return 0;
}

// A pool thread's block: its thread-local variables, then its stack, whose
// top is the block's end.
__attribute__((export_name("bn_thread_block_size"))) std::size_t bn_thread_block_size() {
  return thread_local_size() + kThreadStackSize;
}

__attribute__((export_name("bn_thread_block_allocate"))) void* bn_thread_block_allocate() {
  const std::size_t align = __builtin_wasm_tls_align() > 16 ? __builtin_wasm_tls_align() : 16;
  return bcrypt_native::allocate(bn_thread_block_size(), align);
}

__attribute__((export_name("bn_thread_block_release"))) void bn_thread_block_release(void* block) {
  bcrypt_native::release(block);
}

// A pool thread's first call, once its stack pointer is the block's end.
__attribute__((export_name("bn_thread_enter"))) void bn_thread_enter(void* block,
                                                                     std::uint32_t id) {
  __wasm_init_tls(block);
  bcrypt_native::set_current_thread_id(id);
}

// A pool thread's last call: its thread-local objects end and the allocator
// hands its pages to the other threads.
__attribute__((export_name("bn_thread_exit"))) void bn_thread_exit() {
  bcrypt_native::run_thread_destructors();
  mi_thread_done();
}

// The error every call of the environment gets once the module trapped: its
// code and message, NUL-terminated, which the host reads while the module is
// sound.
__attribute__((export_name("bn_trapped_error_code"))) const char* bn_trapped_error_code() {
  return bcrypt_native::js::status_name(bcrypt_native::js::Status::kGenericFailure).data();
}
__attribute__((export_name("bn_trapped_error_message"))) const char* bn_trapped_error_message() {
  return bcrypt_native::js::texts::kModuleTrapped.data();
}

// The C allocator, for the C library's own few blocks. (The C library's
// declarations name the parameters otherwise.)
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
void* malloc(std::size_t size) { return mi_malloc(size); }
void free(void* block) { mi_free(block); }
void* calloc(std::size_t count, std::size_t size) { return mi_calloc(count, size); }
void* realloc(void* block, std::size_t size) { return mi_realloc(block, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return mi_aligned_alloc(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  return mi_posix_memalign(block, alignment, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
// The C library's own names for them, where it must not be interposed.
// NOLINTBEGIN(bugprone-reserved-identifier)
void* __libc_malloc(std::size_t size) { return mi_malloc(size); }
void __libc_free(void* block) { mi_free(block); }
void* __libc_calloc(std::size_t count, std::size_t size) { return mi_calloc(count, size); }
// NOLINTEND(bugprone-reserved-identifier)

// The C++ ABI's guards of function-local statics, over one lock: a thread
// that finds another thread initialising the object waits until it is done
// (or gave up). A guard's first byte says initialised, its second in
// progress; the guard is 64 bits, as the ABI has it.
namespace {
bcrypt_native::Mutex guard_lock;
std::atomic<std::uint32_t> guard_generation{0};

// The C++ library has no std::atomic_ref yet: the compiler's builtins.
std::uint8_t load_guard_byte(const std::uint64_t* guard, std::size_t index, int order) noexcept {
  return __atomic_load_n(reinterpret_cast<const std::uint8_t*>(guard) + index, order);
}
// NOLINTNEXTLINE(readability-non-const-parameter): the builtin stores through it
void store_guard_byte(std::uint8_t* guard_bytes, std::size_t index, std::uint8_t value,
                      int order) noexcept {
  __atomic_store_n(guard_bytes + index, value, order);
}
}  // namespace

int __cxa_guard_acquire(std::uint64_t* guard) {  // NOLINT(bugprone-reserved-identifier)
  if (load_guard_byte(guard, 0, __ATOMIC_ACQUIRE) != 0) {
    return 0;
  }
  for (;;) {
    guard_lock.lock();
    if (load_guard_byte(guard, 0, __ATOMIC_RELAXED) != 0) {
      guard_lock.unlock();
      return 0;
    }
    if (load_guard_byte(guard, 1, __ATOMIC_RELAXED) == 0) {
      store_guard_byte(reinterpret_cast<std::uint8_t*>(guard), 1, 1, __ATOMIC_RELAXED);
      guard_lock.unlock();
      return 1;
    }
    const std::uint32_t seen = guard_generation.load(std::memory_order_relaxed);
    guard_lock.unlock();
    static_cast<void>(bcrypt_native::wasm_wait::wait_while(guard_generation, seen));
  }
}

namespace {
void end_guard(std::uint64_t* guard, std::uint8_t initialised) noexcept {
  guard_lock.lock();
  store_guard_byte(reinterpret_cast<std::uint8_t*>(guard), 1, 0, __ATOMIC_RELAXED);
  store_guard_byte(reinterpret_cast<std::uint8_t*>(guard), 0, initialised, __ATOMIC_RELEASE);
  guard_generation.fetch_add(1, std::memory_order_relaxed);
  guard_lock.unlock();
  bcrypt_native::wasm_wait::wake(guard_generation, bcrypt_native::wasm_wait::kAll);
}
}  // namespace

void __cxa_guard_release(std::uint64_t* guard) {  // NOLINT(bugprone-reserved-identifier)
  end_guard(guard, 1);
}

void __cxa_guard_abort(std::uint64_t* guard) {  // NOLINT(bugprone-reserved-identifier)
  end_guard(guard, 0);
}

}  // extern "C"
