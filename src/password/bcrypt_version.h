// The version text of hash and salt strings. The four versions name the same
// computation; only the text differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace bcrypt_native::password {

enum class BcryptVersion : std::uint8_t { k2a, k2x, k2y, k2b };

inline constexpr std::size_t kVersionTextLength = 2;

// "2a", "2x", "2y" or "2b".
[[nodiscard]] std::string_view version_text(BcryptVersion version) noexcept;

// The given version text was none of the four.
struct InvalidVersion {};

// The one reader of version texts. No text gives "2b"; exactly "2a", "2b",
// "2x" or "2y", byte for byte, gives that version.
[[nodiscard]] Result<BcryptVersion, InvalidVersion> parse_version(
    std::optional<std::string_view> text) noexcept;

}  // namespace bcrypt_native::password
