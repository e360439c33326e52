// Blowfish's initial P-array and S-boxes: the hexadecimal digits of pi's
// fractional part, P first. blowfish_tables.cpp makes them, at compile time,
// of the words in blowfish_tables.inc: the committed output of
// checks/generate_blowfish_tables.cpp, which computes the digits; a test
// regenerates them and compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bcrypt_native::password {

inline constexpr std::size_t kPArrayWords = 18;
inline constexpr std::size_t kSBoxCount = 4;
inline constexpr std::size_t kSBoxWords = 256;

using PArray = std::array<std::uint32_t, kPArrayWords>;
using SBox = std::array<std::uint32_t, kSBoxWords>;
using SBoxes = std::array<SBox, kSBoxCount>;

extern const PArray kInitialPArray;
extern const SBoxes kInitialSBoxes;

}  // namespace bcrypt_native::password
