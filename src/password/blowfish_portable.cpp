// The reference implementation: plain C++, baseline target flags.
#include "password/blowfish_implementation.h"
#include "password/blowfish_rounds.h"

namespace bcrypt_native::password {
namespace {

struct PortableTarget {
  template <unsigned kByte>
  static std::size_t byte(std::uint32_t word) noexcept {
    return (word >> (8 * kByte)) & 0xFF;
  }
  // Plain C++ leaves the order of the xors to the compiler.
  static std::uint32_t settle(std::uint32_t word) noexcept { return word; }
};
// Lanes of four (eks_lanes.h), as for bmi, whose lanes of three or more are
// this same code.
// bench/lanes_bench on an AMD EPYC (Zen 4) at cost 10, g++ 12, time-stamp
// cycles per round per lane (medians): 8.9-10.0 alone, 4.8-5.5, 4.1-5.0 and
// 3.4-4.7 with 2, 3 and 4 lanes; fastest runs 1.8-1.9x, 2.5-2.6x and 2.4-3.1x
// the digests per second of one lane (clang 14: 1.9x, 2.0-2.5x, 2.3-2.7x).
// CPUs with more registers than x86-64 spill less at four lanes, not more.
constexpr BlowfishImplementation kPortable =
    blowfish_implementation_of<PortableTarget>("portable", "plain C++ for any CPU", 0);

}  // namespace

const BlowfishImplementation& portable_blowfish() noexcept { return kPortable; }

}  // namespace bcrypt_native::password
