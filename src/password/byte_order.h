// Reading and writing 32-bit words in a fixed byte order: Blowfish and bcrypt
// speak big-endian, ChaCha20 little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bcrypt_native::password {

// Words are built and split with shifts alone, so the results do not depend on the host's byte
// order or on how the bytes are aligned. Storing a word and loading it back in the same order
// returns it unchanged.
[[nodiscard]] constexpr std::uint32_t load_big_endian(
    std::span<const std::uint8_t, 4> bytes) noexcept {
  // Each byte is widened before its shift; a bare uint8_t would promote to signed int, where 0x80
  // << 24 does not fit.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

constexpr void store_big_endian(std::uint32_t word, std::span<std::uint8_t, 4> bytes) noexcept {
  bytes[0] = static_cast<std::uint8_t>(word >> 24);
  bytes[1] = static_cast<std::uint8_t>(word >> 16);
  bytes[2] = static_cast<std::uint8_t>(word >> 8);
  bytes[3] = static_cast<std::uint8_t>(word);
}

[[nodiscard]] constexpr std::uint32_t load_little_endian(
    std::span<const std::uint8_t, 4> bytes) noexcept {
  return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[0]};
}

// 0x12345678 is stored as 78 56 34 12, the cast keeping the low eight bits of each shift.
constexpr void store_little_endian(std::uint32_t word, std::span<std::uint8_t, 4> bytes) noexcept {
  bytes[0] = static_cast<std::uint8_t>(word);
  bytes[1] = static_cast<std::uint8_t>(word >> 8);
  bytes[2] = static_cast<std::uint8_t>(word >> 16);
  bytes[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace bcrypt_native::password
