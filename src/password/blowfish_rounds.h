// The hot part of Blowfish, written once as an inline template: the round
// function, the encipher of one block and the two key expansions. Each
// BlowfishImplementation instantiates it in its own source file with a tag
// type of its own, so a variant compiled with other target flags gets its own
// copy of every function instead of sharing (and clashing with) another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "password/blowfish.h"

namespace bcrypt_native::password {

template <class Target>
struct BlowfishRounds {
  [[gnu::always_inline]] static inline std::uint32_t feistel(const SBoxes& s,
                                                             std::uint32_t x) noexcept {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
  }

  // 16 rounds, taken two at a time so that the halves trade roles without a swap.
  static inline void encipher(const BlowfishState& state, std::uint32_t& left,
                              std::uint32_t& right) noexcept {
    const PArray& p = state.p;
    std::uint32_t l = left ^ p[0];
    std::uint32_t r = right;
#pragma GCC unroll 8
    for (std::size_t i = 1; i < kPArrayWords - 1; i += 2) {
      r ^= feistel(state.s, l) ^ p[i];
      l ^= feistel(state.s, r) ^ p[i + 1];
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

}  // namespace bcrypt_native::password
