// Blowfish for x86-64 CPUs with BMI1 and BMI2, built with -mbmi -mbmi2 -O3 for
// this file alone. A round's dependency chain is: take a byte out of the half,
// load the S-box word, add, xor, add, xor into the other half. bextr and shrx
// take any byte out in one instruction where baseline x86-64 needs a shift
// and a zero-extension for the middle bytes, which is a cycle of every round.
#include <x86intrin.h>

#include "password/blowfish_implementation.h"
#include "password/blowfish_rounds.h"
#include "password/cpu_features.h"

namespace bcrypt_native::password {
namespace {

struct BmiTarget {
  // In 64 bits throughout: the byte is an address index, and a 32-bit result
  // makes g++ add a zero-extending mov to the chain.
  template <unsigned kByte>
  [[gnu::always_inline]] static inline std::size_t byte(std::uint32_t word) noexcept {
    const std::uint64_t wide = word;
    if constexpr (kByte == 3) {
      // A shift count g++ cannot see makes it emit shrx, which needs no copy
      // of the half first; a constant count gives mov and shr.
      std::uint64_t count = 24;
      asm("" : "+r"(count));
      return wide >> count;
    } else if constexpr (kByte == 0) {
      return wide & 0xFF;
    } else {
      return _bextr_u64(wide, 8 * kByte, 8);
    }
  }
  // Keeps the compiler from folding the P word in after the S-box sum, which
  // would put a second xor on the chain.
  [[gnu::always_inline]] static inline std::uint32_t settle(std::uint32_t word) noexcept {
    asm("" : "+r"(word));
    return word;
  }
};
// Up to six lanes (eks_lanes.h), whose rounds take their bytes out with the
// same instructions (blowfish_rounds.h, Tuning). The lane times are
// bench/lanes_bench's medians at cost 10 on an AMD EPYC (Zen 4), g++ 12,
// four cores each running a copy; CONTRIBUTING.md ("Lanes") has the cycles
// per round beside their bound.
constexpr BlowfishImplementation kBmi = blowfish_implementation_of<BmiTarget>(
    "bmi", "x86-64 with BMI1 and BMI2: one-instruction byte extraction", kCpuBmi1 | kCpuBmi2,
    {0, 16, 17, 19, 20, 24, 29});

}  // namespace

const BlowfishImplementation& bmi_blowfish() noexcept { return kBmi; }

}  // namespace bcrypt_native::password
