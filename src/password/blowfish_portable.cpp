// The reference implementation: plain C++, baseline target flags.
//
// On arm64, g++'s scheduling before register allocation hoists the S-box
// loads of many lanes so far ahead that from four lanes on it spills: with
// it, 20.4 instructions per round per lane at four lanes (stores among
// them), without it 14.8, as at three (CONTRIBUTING.md, "Lanes").
#if defined(__aarch64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-schedule-insns")
#endif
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
// On arm64 even unscheduled, five and six lanes spill (18.3 and 22.4
// instructions per round per lane against 14.8 at four): an S-box load there
// takes its base in a register of its own, one per box and lane.
// In WebAssembly lanes lose: 32 queued cost-10 hashes on four pool threads
// ran at 68-72 hashes a second with lanes against 81 without (the engine's
// code for the interleaved rounds spills).
#if defined(__aarch64__)
constexpr std::size_t kPortableMostLanes = 4;
#elif defined(__wasm__)
constexpr std::size_t kPortableMostLanes = 1;
#else
constexpr std::size_t kPortableMostLanes = kMaxLanes;
#endif
constexpr BlowfishImplementation kPortable = blowfish_implementation_of<PortableTarget>(
    "portable", "plain C++ for any CPU", 0, {0, 16, 17, 19, 21, 25, 29}, kPortableMostLanes);

}  // namespace

const BlowfishImplementation& portable_blowfish() noexcept { return kPortable; }

}  // namespace bcrypt_native::password
