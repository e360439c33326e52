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
// Lanes of four (eks_lanes.h). bench/lanes_bench on an AMD EPYC (Zen 4) at cost 10, g++ 12,
// time-stamp cycles per round per lane (medians of runs on a busy machine):
// 8.4-9.6 alone, 4.5-5.1, 3.8-4.7 and 3.3-4.8 with 2, 3 and 4 lanes. The
// fastest runs gave 1.9-2.0x, 2.3-2.5x and 2.4-3.0x the digests per second of
// one lane (clang 14: 1.8-2.0x, 2.2-2.3x, 2.5-2.6x). Four beat three in every
// fastest run with either compiler; the medians, which the load spreads
// widely, put four ahead or within 10% of three. Beyond four the states
// outgrow a 32 KB level-1 data cache.
constexpr BlowfishImplementation kBmi = blowfish_implementation_of<BmiTarget>(
    "bmi", "x86-64 with BMI1 and BMI2: one-instruction byte extraction", kCpuBmi1 | kCpuBmi2);

}  // namespace

const BlowfishImplementation& bmi_blowfish() noexcept { return kBmi; }

}  // namespace bcrypt_native::password
