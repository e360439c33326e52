// The instruction-set extensions that Blowfish variants can ask for, and a
// probe of the ones this CPU has. The probe asks the CPU itself (cpuid); none
// of the extensions here touch register state that the OS has to save, so no
// OS check is needed for them.
#pragma once

#include <cstdint>

namespace bcrypt_native::password {

enum CpuFeature : std::uint32_t {
  kCpuBmi1 = 1U << 0,  // bextr, andn
  kCpuBmi2 = 1U << 1,  // shrx, rorx
};

// A mask of CpuFeature bits; 0 on CPUs without cpuid or on other architectures.
[[nodiscard]] std::uint32_t probe_cpu_features() noexcept;

}  // namespace bcrypt_native::password
