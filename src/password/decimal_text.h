// Unsigned numbers as decimal text, for the cost fields and the cost message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bcrypt_native::password {

// Digits of the largest 32-bit value, 4294967295.
inline constexpr std::size_t kMaxDecimalDigits = 10;

// Writes `value` in decimal, filled with "0" on the left to at least
// `min_digits` (at most kMaxDecimalDigits), and returns the number of
// characters written. `out` must have room for them.
constexpr std::size_t write_decimal(std::uint32_t value, std::size_t min_digits,
                                    std::span<char> out) noexcept {
  std::size_t length = 0;
  for (std::uint32_t rest = value; rest != 0 || length < min_digits || length == 0; rest /= 10) {
    ++length;
  }
  std::uint32_t rest = value;
  for (std::size_t i = length; i-- > 0; rest /= 10) {
    out[i] = static_cast<char>('0' + rest % 10);
  }
  return length;
}

}  // namespace bcrypt_native::password
