#include "password/blowfish_implementation.h"

#include <array>
#include <atomic>

#include "password/cpu_features.h"

namespace bcrypt_native::password {
namespace {

// Both start out as "nothing probed yet", which selects the portable code, so
// a hash run before the load-time choice below (from another file's load-time
// code) is still correct.
constinit std::atomic<std::uint32_t> g_cpu_features{0};
constinit std::atomic<const BlowfishImplementation*> g_active{nullptr};

bool choose_at_load() noexcept {
  g_cpu_features.store(probe_cpu_features(), std::memory_order_release);
  g_active.store(&best_blowfish(), std::memory_order_release);
  return true;
}

// Runs while the shared object (or test program) loads, before any task.
[[maybe_unused]] const bool g_chosen = choose_at_load();

}  // namespace

std::span<const BlowfishImplementation* const> blowfish_implementations() noexcept {
  static const std::array implementations = {
#if defined(__x86_64__)
    &bmi_blowfish(),
#endif
    &portable_blowfish(),
  };
  return implementations;
}

bool blowfish_supported(const BlowfishImplementation& blowfish) noexcept {
  const std::uint32_t features = g_cpu_features.load(std::memory_order_acquire);
  return (blowfish.required_features & features) == blowfish.required_features;
}

const BlowfishImplementation& best_blowfish() noexcept {
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    if (blowfish_supported(*blowfish)) {
      return *blowfish;
    }
  }
  return portable_blowfish();
}

const BlowfishImplementation& active_blowfish() noexcept {
  const BlowfishImplementation* active = g_active.load(std::memory_order_acquire);
  return active != nullptr ? *active : portable_blowfish();
}

bool force_blowfish_for_testing(const BlowfishImplementation& blowfish) noexcept {
  if (!blowfish_supported(blowfish)) {
    return false;
  }
  g_active.store(&blowfish, std::memory_order_release);
  return true;
}

}  // namespace bcrypt_native::password
