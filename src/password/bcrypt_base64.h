// bcrypt's base64: the RFC 4648 bit packing with the alphabet
// "./A-Za-z0-9", unpadded in hash strings and padded in salt strings.
// Decoding is strict: every symbol in the alphabet, no "=", and the unused
// low bits of the last symbol zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bcrypt_native::password {

enum class Padding : std::uint8_t { kUnpadded, kPadded };

[[nodiscard]] constexpr std::size_t encoded_length(std::size_t bytes, Padding padding) noexcept {
  if (padding == Padding::kPadded) {
    return (bytes + 2) / 3 * 4;
  }
  return bytes / 3 * 4 + (bytes % 3 == 0 ? 0 : bytes % 3 + 1);
}

// Writes encoded_length(bytes.size(), padding) symbols to `out`, which must have room.
void encode_bcrypt_base64(std::span<const std::uint8_t> bytes, Padding padding,
                          std::span<char> out) noexcept;

// Decodes exactly out.size() bytes from an unpadded text of
// encoded_length(out.size(), kUnpadded) symbols. False on any violation; `out`
// is then unspecified.
[[nodiscard]] bool decode_bcrypt_base64(std::string_view text,
                                        std::span<std::uint8_t> out) noexcept;

}  // namespace bcrypt_native::password
