// The hot part of Blowfish, written once as an inline template: the round
// function, the encipher of a block and the key expansions, all for K lanes
// at once (K = 1 is the plain single computation), and EksBlowfishSetup's
// loop over them. Each BlowfishImplementation instantiates it in its own
// source file with a tag type of its own, so a variant compiled with other
// target flags gets its own copy of every function instead of sharing (and
// clashing with) another's.
//
// The tag also says how a byte is taken out of a word (`Target::byte<k>(x)`,
// byte 3 being the most significant), since on the round's dependency chain
// that step is one instruction or two depending on the instruction set.
//
// Lanes: a round is a chain of dependent S-box loads, so one block keeps the
// core waiting most of the time. The lane loops below run round i of every
// lane before round i + 1 of any, which hands the CPU K independent chains to
// overlap. A lane only ever reads and writes its own state and block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/fatal.h"
#include "password/blowfish.h"
#include "password/blowfish_implementation.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::password {

template <class Target>
struct BlowfishRounds {
  template <std::size_t kLanes>
  using Halves = std::array<std::uint32_t, kLanes>;
  template <std::size_t kLanes>
  using LaneKeys = std::array<const KeyWords*, kLanes>;
  template <std::size_t kLanes>
  using LaneSalts = std::array<const SaltWords*, kLanes>;

  // How a round is written. Target::byte always takes the bytes out. kLatency,
  // for one or two chains, which still wait on their loads: Target::settle
  // also marks a value that has to sit in a register of its own at that point
  // (a variant uses it to keep its compiler's instruction scheduling off the
  // dependency chain; the portable code ignores it). kThroughput, for three
  // lanes or more: the core is then bound by how many instructions it issues,
  // and the compiler orders them. Settled loads cannot fold into the adds,
  // which costs registers and instructions there: at 4 lanes g++ spilled 103
  // values per key expansion with them and 11 without. The one-instruction
  // bytes pay even where their constants (bextr's and shrx's) cost registers:
  // with bmi's, g++ issues 12.7 instructions per round per lane at 6 lanes,
  // against 15.7 with shifts and masks (CONTRIBUTING.md, "Lanes").
  enum class Tuning { kLatency, kThroughput };

  template <Tuning kTuning>
  [[gnu::always_inline]] static inline std::uint32_t settle(std::uint32_t word) noexcept {
    if constexpr (kTuning == Tuning::kLatency) {
      return Target::settle(word);
    } else {
      return word;
    }
  }

  template <Tuning kTuning>
  [[gnu::always_inline]] static inline std::uint32_t feistel(const SBoxes& s,
                                                             std::uint32_t x) noexcept {
    const std::uint32_t a = settle<kTuning>(s[0][Target::template byte<3>(x)]);
    const std::uint32_t b = settle<kTuning>(s[1][Target::template byte<2>(x)]);
    const std::uint32_t c = settle<kTuning>(s[2][Target::template byte<1>(x)]);
    const std::uint32_t d = settle<kTuning>(s[3][Target::template byte<0>(x)]);
    return ((a + b) ^ c) + d;
  }

  // One round: the P word is mixed into the other half first, while the
  // S-box loads are still under way, so that only one xor follows them.
  template <Tuning kTuning>
  [[gnu::always_inline]] static inline std::uint32_t round(const SBoxes& s, std::uint32_t half,
                                                           std::uint32_t other,
                                                           std::uint32_t p_word) noexcept {
    return settle<kTuning>(other ^ p_word) ^ feistel<kTuning>(s, half);
  }

  // 16 rounds of each lane's block under its own state, taken two at a time
  // so that the halves trade roles without a swap.
  template <std::size_t kLanes>
  [[gnu::always_inline]] static inline void encipher_lanes(
      std::span<const BlowfishState, kLanes> states, Halves<kLanes>& left,
      Halves<kLanes>& right) noexcept {
    constexpr Tuning kTuning = kLanes <= 2 ? Tuning::kLatency : Tuning::kThroughput;
    Halves<kLanes> l;
    Halves<kLanes> r = right;
    for (std::size_t k = 0; k < kLanes; ++k) {
      l[k] = left[k] ^ states[k].p[0];
    }
#pragma GCC unroll 8
    for (std::size_t i = 1; i < kPArrayWords - 1; i += 2) {
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLanes; ++k) {
        r[k] = round<kTuning>(states[k].s, l[k], r[k], states[k].p[i]);
      }
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLanes; ++k) {
        l[k] = round<kTuning>(states[k].s, r[k], l[k], states[k].p[i + 1]);
      }
    }
    for (std::size_t k = 0; k < kLanes; ++k) {
      left[k] = r[k] ^ states[k].p[kPArrayWords - 1];
      right[k] = l[k];
    }
  }

  // In every lane: P ^= key; then every P and S word pair, in order, is
  // replaced by the encipher of the previous pair, mixed with the next two
  // salt words when kMixSalt (ExpandKey(state, salt, key); without it
  // ExpandKey(state, 0, key), and `salts` is not read).
  template <std::size_t kLanes, bool kMixSalt>
  static inline void expand_lanes(std::span<BlowfishState, kLanes> states,
                                  const LaneSalts<kLanes>& salts,
                                  const LaneKeys<kLanes>& keys) noexcept {
    for (std::size_t k = 0; k < kLanes; ++k) {
      for (std::size_t i = 0; i < kPArrayWords; ++i) {
        states[k].p[i] ^= (*keys[k])[i];
      }
    }
    Halves<kLanes> left{};
    Halves<kLanes> right{};
    std::size_t salt_index = 0;
    // `words_of(k)` is lane k's array being refilled, `count` words long.
    auto refill = [&](auto words_of, std::size_t count) {
      for (std::size_t i = 0; i < count; i += 2) {
        if constexpr (kMixSalt) {
          for (std::size_t k = 0; k < kLanes; ++k) {
            left[k] ^= (*salts[k])[salt_index];
            right[k] ^= (*salts[k])[salt_index + 1];
          }
          salt_index ^= 2;
        }
        encipher_lanes<kLanes>(states, left, right);
        for (std::size_t k = 0; k < kLanes; ++k) {
          words_of(k)[i] = left[k];
          words_of(k)[i + 1] = right[k];
        }
      }
    };
    refill([&](std::size_t k) { return states[k].p.data(); }, kPArrayWords);
    for (std::size_t box = 0; box < kSBoxCount; ++box) {
      refill([&](std::size_t k) { return states[k].s[box].data(); }, kSBoxWords);
    }
  }

  // EksBlowfishSetup's start in each of the first kLanes lanes: the initial
  // tables, then ExpandKey(state, salt, key).
  template <std::size_t kLanes>
  static void eks_start_lanes(EksLanes& lanes) noexcept {
    const std::span<BlowfishState, kLanes> states(lanes.states.data(), kLanes);
    LaneKeys<kLanes> keys;
    LaneSalts<kLanes> salts;
    for (std::size_t k = 0; k < kLanes; ++k) {
      init_state(states[k]);
      keys[k] = &lanes.inputs[k].key;
      salts[k] = &lanes.inputs[k].salt;
    }
    expand_lanes<kLanes, true>(states, salts, keys);
  }

  // `rounds` of EksBlowfishSetup's 2^cost in each of the first kLanes lanes:
  // ExpandKey(state, 0, key), then ExpandKey(state, 0, salt).
  template <std::size_t kLanes>
  static void eks_rounds_lanes(EksLanes& lanes, std::uint64_t rounds) noexcept {
    const std::span<BlowfishState, kLanes> states(lanes.states.data(), kLanes);
    LaneKeys<kLanes> keys;
    LaneKeys<kLanes> salt_keys;
    for (std::size_t k = 0; k < kLanes; ++k) {
      keys[k] = &lanes.inputs[k].key;
      salt_keys[k] = &lanes.inputs[k].salt_key;
    }
    const LaneSalts<kLanes> no_salts{};
    for (std::uint64_t round = 0; round < rounds; ++round) {
      expand_lanes<kLanes, false>(states, no_salts, keys);
      expand_lanes<kLanes, false>(states, no_salts, salt_keys);
    }
  }

  // One instantiation per lane count; entry K - 1 runs K lanes.
  template <std::size_t... kIndex>
  static constexpr auto eks_start_table(std::index_sequence<kIndex...>) noexcept {
    return std::array{&eks_start_lanes<kIndex + 1>...};
  }
  template <std::size_t... kIndex>
  static constexpr auto eks_rounds_table(std::index_sequence<kIndex...>) noexcept {
    return std::array{&eks_rounds_lanes<kIndex + 1>...};
  }

  static void eks_start(EksLanes& lanes) noexcept {
    static constexpr auto kByCount = eks_start_table(std::make_index_sequence<kMaxLanes>());
    check(lanes.count >= 1 && lanes.count <= kMaxLanes,
          "an EksBlowfish run has 1 to kMaxLanes lanes");
    kByCount[lanes.count - 1](lanes);
  }

  static void eks_rounds(EksLanes& lanes, std::uint64_t rounds) noexcept {
    static constexpr auto kByCount = eks_rounds_table(std::make_index_sequence<kMaxLanes>());
    check(lanes.count >= 1 && lanes.count <= kMaxLanes,
          "an EksBlowfish run has 1 to kMaxLanes lanes");
    kByCount[lanes.count - 1](lanes, rounds);
  }

  // The single-block steps are the one-lane case.
  static void encipher(const BlowfishState& state, std::uint32_t& left,
                       std::uint32_t& right) noexcept {
    Halves<1> l = {left};
    Halves<1> r = {right};
    encipher_lanes<1>(std::span<const BlowfishState, 1>(&state, 1), l, r);
    left = l[0];
    right = r[0];
  }

  // ExpandKey(state, salt, key).
  static void expand_state(BlowfishState& state, const SaltWords& salt,
                           const KeyWords& key) noexcept {
    expand_lanes<1, true>(std::span<BlowfishState, 1>(&state, 1), {&salt}, {&key});
  }

  // ExpandKey(state, 0, key): also the classic Blowfish key schedule.
  static void expand_state_zero_salt(BlowfishState& state, const KeyWords& key) noexcept {
    expand_lanes<1, false>(std::span<BlowfishState, 1>(&state, 1), {nullptr}, {&key});
  }
};

// The table entry of one instantiation, for the source file that makes it.
template <class Target>
constexpr BlowfishImplementation blowfish_implementation_of(std::string_view name,
                                                            std::string_view description,
                                                            std::uint32_t required_features,
                                                            const LaneSixteenths& lane_sixteenths,
                                                            std::size_t most_lanes = kMaxLanes) {
  return {
      .name = name,
      .description = description,
      .required_features = required_features,
      .lane_sixteenths = lane_sixteenths,
      .most_lanes = most_lanes,
      .expand_state = &BlowfishRounds<Target>::expand_state,
      .expand_state_zero_salt = &BlowfishRounds<Target>::expand_state_zero_salt,
      .encipher = &BlowfishRounds<Target>::encipher,
      .eks_start = &BlowfishRounds<Target>::eks_start,
      .eks_rounds = &BlowfishRounds<Target>::eks_rounds,
  };
}

}  // namespace bcrypt_native::password
