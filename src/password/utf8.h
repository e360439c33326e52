// Strict UTF-8 validation: shortest forms only, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstdint>
#include <span>

namespace bcrypt_native::password {

[[nodiscard]] bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace bcrypt_native::password
