// Strict UTF-8 validation: shortest forms only, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bcrypt_native {

[[nodiscard]] bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

// How many leading bytes are whole well-formed sequences when the rest is the
// unfinished start of one (at most three bytes that a next piece of text may
// complete); nothing when a sequence is malformed. Text checked piece by
// piece goes on from there, so a sequence may straddle two pieces.
[[nodiscard]] std::optional<std::size_t> complete_utf8_prefix(
    std::span<const std::uint8_t> bytes) noexcept;

}  // namespace bcrypt_native
