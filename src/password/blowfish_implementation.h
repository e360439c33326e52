// One way of running the hot Blowfish steps. The portable implementation is
// always built and is the reference; variants for particular CPUs sit beside
// it, each in its own source file built with its own target flags, listed in
// priority order ahead of the portable one. The CPU is probed once while the
// library loads, before any hash can run, and the first listed implementation
// whose features it has becomes the active one for the life of the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "password/blowfish.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::password {

// Entry k: how long k lanes of one cost take, in sixteenths of one lane's
// time (entry 0 unused). Lanes gain differently with each implementation's
// round code, so each carries its own figures, as bench/lanes_bench prints
// them ("lane_sixteenths") with all of a core's siblings busy.
using LaneSixteenths = std::array<std::uint16_t, kMaxLanes + 1>;

struct BlowfishImplementation {
  std::string_view name;
  std::string_view description;
  // CpuFeature bits the implementation needs; 0 runs anywhere.
  std::uint32_t required_features;
  LaneSixteenths lane_sixteenths;
  // The most lanes worth running together (1..kMaxLanes): beyond it a round
  // costs each lane more instructions than with fewer, where the compiled
  // round code spills.
  std::size_t most_lanes;

  void (*expand_state)(BlowfishState& state, const SaltWords& salt, const KeyWords& key) noexcept;
  void (*expand_state_zero_salt)(BlowfishState& state, const KeyWords& key) noexcept;
  void (*encipher)(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right) noexcept;
  // EksBlowfishSetup for lanes.states[0..count) from lanes.inputs, the rounds
  // of all lanes interleaved, count within 1..kMaxLanes: eks_start, then
  // eks_rounds for 2^cost rounds in all, in one call or in several.
  void (*eks_start)(EksLanes& lanes) noexcept;
  void (*eks_rounds)(EksLanes& lanes, std::uint64_t rounds) noexcept;
};

[[nodiscard]] const BlowfishImplementation& portable_blowfish() noexcept;
#if defined(__x86_64__)
[[nodiscard]] const BlowfishImplementation& bmi_blowfish() noexcept;
#endif

// Every implementation built into this binary, best first; the portable one is last.
[[nodiscard]] std::span<const BlowfishImplementation* const> blowfish_implementations() noexcept;

// Whether this CPU has every feature that `blowfish` needs.
[[nodiscard]] bool blowfish_supported(const BlowfishImplementation& blowfish) noexcept;

// The first supported implementation in the list: what the library picks.
[[nodiscard]] const BlowfishImplementation& best_blowfish() noexcept;

// The implementation that hashing uses; safe and cheap from any thread.
[[nodiscard]] const BlowfishImplementation& active_blowfish() noexcept;

// Tests only: makes `blowfish` the active implementation, if the CPU supports
// it (returns false and changes nothing otherwise). Hashes running at the same
// time finish on the implementation they started with.
[[nodiscard]] bool force_blowfish_for_testing(const BlowfishImplementation& blowfish) noexcept;

}  // namespace bcrypt_native::password
