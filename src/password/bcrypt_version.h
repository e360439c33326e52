// The version text of hash and salt strings. The four versions name the same
// computation; only the text differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bcrypt_native::password {

enum class BcryptVersion : std::uint8_t { k2a, k2x, k2y, k2b };

inline constexpr std::size_t kVersionTextLength = 2;

// "2a", "2x", "2y" or "2b".
[[nodiscard]] std::string_view version_text(BcryptVersion version) noexcept;

// The version whose text is exactly `text`, byte for byte; none otherwise.
[[nodiscard]] std::optional<BcryptVersion> version_from_text(std::string_view text) noexcept;

}  // namespace bcrypt_native::password
