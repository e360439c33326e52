// The Blowfish state and the steps that bcrypt's key schedule is built from:
// start from the initial tables, read key and salt as cyclic streams of
// big-endian words. The expansion and encipher steps themselves live in
// blowfish_rounds.h and are reached through a BlowfishImplementation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "password/blowfish_tables.h"

namespace bcrypt_native::password {

// The salt of a bcrypt computation, which the cipher reads as four words.
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kSaltWords = kSaltBytes / 4;

struct BlowfishState {
  PArray p;
  SBoxes s;
};

// The first 18 words of a key's cyclic stream: all that one expansion reads
// of the key, since every expansion starts the stream afresh.
using KeyWords = std::array<std::uint32_t, kPArrayWords>;

// The salt as four words; expansion reads them cyclically two at a time.
using SaltWords = std::array<std::uint32_t, kSaltWords>;

// State = the initial tables (digits of pi).
void init_state(BlowfishState& state) noexcept;

// The next four bytes of `stream` as a big-endian word, wrapping around to
// the stream's start; `position` advances by four, modulo the stream length.
// The stream must not be empty.
[[nodiscard]] std::uint32_t next_stream_word(std::span<const std::uint8_t> stream,
                                             std::size_t& position) noexcept;

[[nodiscard]] KeyWords key_stream_words(std::span<const std::uint8_t> key) noexcept;

[[nodiscard]] SaltWords salt_words(std::span<const std::uint8_t, kSaltBytes> salt) noexcept;

}  // namespace bcrypt_native::password
