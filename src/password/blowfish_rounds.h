// The hot part of Blowfish, written once as an inline template: the round
// function, the encipher of one block and the two key expansions. Each
// BlowfishImplementation instantiates it in its own source file with a tag
// type of its own, so a variant compiled with other target flags gets its own
// copy of every function instead of sharing (and clashing with) another's.
//
// The tag also says how a byte is taken out of a word (`Target::byte<k>(x)`,
// byte 3 being the most significant), since on the round's dependency chain
// that step is one instruction or two depending on the instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "password/blowfish.h"
#include "password/blowfish_implementation.h"

namespace bcrypt_native::password {

template <class Target>
struct BlowfishRounds {
  // Target::settle marks a value that has to sit in a register of its own at
  // that point; a variant uses it to keep its compiler's instruction
  // scheduling off the dependency chain, the portable code ignores it.
  [[gnu::always_inline]] static inline std::uint32_t feistel(const SBoxes& s,
                                                             std::uint32_t x) noexcept {
    const std::uint32_t a = Target::settle(s[0][Target::template byte<3>(x)]);
    const std::uint32_t b = Target::settle(s[1][Target::template byte<2>(x)]);
    const std::uint32_t c = Target::settle(s[2][Target::template byte<1>(x)]);
    const std::uint32_t d = Target::settle(s[3][Target::template byte<0>(x)]);
    return ((a + b) ^ c) + d;
  }

  // One round: the P word is mixed into the other half first, while the
  // S-box loads are still under way, so that only one xor follows them.
  [[gnu::always_inline]] static inline std::uint32_t round(const SBoxes& s, std::uint32_t half,
                                                           std::uint32_t other,
                                                           std::uint32_t p_word) noexcept {
    return Target::settle(other ^ p_word) ^ feistel(s, half);
  }

  // 16 rounds, taken two at a time so that the halves trade roles without a swap.
  static inline void encipher(const BlowfishState& state, std::uint32_t& left,
                              std::uint32_t& right) noexcept {
    const PArray& p = state.p;
    std::uint32_t l = left ^ p[0];
    std::uint32_t r = right;
#pragma GCC unroll 8
    for (std::size_t i = 1; i < kPArrayWords - 1; i += 2) {
      r = round(state.s, l, r, p[i]);
      l = round(state.s, r, l, p[i + 1]);
    }
    left = r ^ p[kPArrayWords - 1];
    right = l;
  }

  // ExpandKey(state, salt, key).
  static inline void expand_state(BlowfishState& state, const SaltWords& salt,
                                  const KeyWords& key) noexcept {
    expand<true>(state, salt, key);
  }

  // ExpandKey(state, 0, key): also the classic Blowfish key schedule.
  static inline void expand_state_zero_salt(BlowfishState& state, const KeyWords& key) noexcept {
    expand<false>(state, SaltWords{}, key);
  }

 private:
  // P ^= key; then every P and S word pair, in order, is replaced by the
  // encipher of the previous pair, mixed with the next two salt words.
  template <bool kMixSalt>
  [[gnu::always_inline]] static inline void expand(BlowfishState& state, const SaltWords& salt,
                                                   const KeyWords& key) noexcept {
    for (std::size_t i = 0; i < kPArrayWords; ++i) {
      state.p[i] ^= key[i];
    }
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::size_t salt_index = 0;
    auto refill = [&](std::span<std::uint32_t> words) {
      for (std::size_t i = 0; i < words.size(); i += 2) {
        if constexpr (kMixSalt) {
          left ^= salt[salt_index];
          right ^= salt[salt_index + 1];
          salt_index ^= 2;
        }
        encipher(state, left, right);
        words[i] = left;
        words[i + 1] = right;
      }
    };
    refill(state.p);
    for (SBox& box : state.s) {
      refill(box);
    }
  }
};

// The table entry of one instantiation, for the source file that makes it.
template <class Target>
constexpr BlowfishImplementation blowfish_implementation_of(std::string_view name,
                                                            std::string_view description,
                                                            std::uint32_t required_features) {
  return {
      .name = name,
      .description = description,
      .required_features = required_features,
      .expand_state = &BlowfishRounds<Target>::expand_state,
      .expand_state_zero_salt = &BlowfishRounds<Target>::expand_state_zero_salt,
      .encipher = &BlowfishRounds<Target>::encipher,
  };
}

}  // namespace bcrypt_native::password
