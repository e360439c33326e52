/*
 * Translates the feature bits that cpuid reports in ebx into this module's own mask, testing each
 * extension separately so that either can be present without the other.
 */
#include "password/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace bcrypt_native::password {

std::uint32_t probe_cpu_features() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Leaf 7, sub-leaf 0: structured extended features; absent on old CPUs.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    // The registers hold no answer here, so they must not be tested.
    return 0;
  }
  std::uint32_t features = 0;
  if ((ebx & bit_BMI) != 0) {
    features |= kCpuBmi1;
  }
  if ((ebx & bit_BMI2) != 0) {
    features |= kCpuBmi2;
  }
  return features;
#else
  return 0;
#endif
}

}  // namespace bcrypt_native::password
