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
// Up to six lanes (eks_lanes.h), as for bmi. The lane times are bench/lanes_bench's medians at cost
// 10 on an AMD EPYC (Zen 4), g++ 12, four cores each running a copy; no arm64 timing exists
// (CONTRIBUTING.md, "Lanes", counts its instructions instead), and with twice x86-64's registers it
// spills less, not more.
constexpr BlowfishImplementation kPortable = blowfish_implementation_of<PortableTarget>(
    "portable", "plain C++ for any CPU", 0, {0, 16, 17, 19, 21, 25, 29});

}  // namespace

const BlowfishImplementation& portable_blowfish() noexcept { return kPortable; }

}  // namespace bcrypt_native::password
