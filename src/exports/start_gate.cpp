/*
 * Two process-wide atomics form the gate: a counter picks the first caller, and a flag that is
 * never lowered releases the rest.
 */
#include "exports/start_gate.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bcrypt_native::exports {
namespace {

std::atomic<std::uint64_t> entry_count{0};
std::atomic<bool> first_initialised{false};

void pause_hint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace

void wait_for_first_initialisation() noexcept {
  // fetch_add returns the old count, so just one caller gets 0.
  if (entry_count.fetch_add(1) == 0) {
    return;
  }
  // Spins forever unless the first caller reaches mark_initialised.
  while (!first_initialised.load()) {
    pause_hint();
  }
}

void mark_initialised() noexcept { first_initialised.exchange(true); }

}  // namespace bcrypt_native::exports
