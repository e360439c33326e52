// Byte helpers shared by the password tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bcrypt_native::password::testing {

using ByteVector = std::vector<std::uint8_t>;

// "00ff10" -> {0x00, 0xFF, 0x10}; fails the current test on a malformed text.
[[nodiscard]] ByteVector from_hex(std::string_view hex);

[[nodiscard]] ByteVector to_bytes(std::string_view text);

[[nodiscard]] std::span<const std::uint8_t> as_bytes(std::string_view text);

}  // namespace bcrypt_native::password::testing
