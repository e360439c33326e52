// The waiting lock and condition of common/platform.h, written once for the
// systems with threads: the platform's own pair, one for the process,
// statically initialised. Windows has an SRW lock and a condition variable;
// every other system, pthreads. (WebAssembly's single thread has neither:
// platform_wasi.cpp.)
#if defined(_WIN32)
// The lean windows.h, without its min and max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "common/platform.h"

namespace bcrypt_native {
namespace {

#if defined(_WIN32)
SRWLOCK waiting_lock = SRWLOCK_INIT;
CONDITION_VARIABLE waiting_changed = CONDITION_VARIABLE_INIT;
#else
pthread_mutex_t waiting_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t waiting_changed = PTHREAD_COND_INITIALIZER;
#endif

}  // namespace

void lock_waiting() noexcept {
#if defined(_WIN32)
  AcquireSRWLockExclusive(&waiting_lock);
#else
  pthread_mutex_lock(&waiting_lock);
#endif
}

void unlock_waiting() noexcept {
#if defined(_WIN32)
  ReleaseSRWLockExclusive(&waiting_lock);
#else
  pthread_mutex_unlock(&waiting_lock);
#endif
}

void sleep_waiting() noexcept {
#if defined(_WIN32)
  SleepConditionVariableSRW(&waiting_changed, &waiting_lock, INFINITE, 0);
#else
  pthread_cond_wait(&waiting_changed, &waiting_lock);
#endif
}

void wake_waiting() noexcept {
#if defined(_WIN32)
  WakeAllConditionVariable(&waiting_changed);
#else
  pthread_cond_broadcast(&waiting_changed);
#endif
}

}  // namespace bcrypt_native
