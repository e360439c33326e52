// Salt strings: "$" version "$" cost (at least two digits) "$" 22 symbols "==".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "password/hashing.h"

namespace bcrypt_native::password {

// Ten cost digits at most: 29 + 10.
inline constexpr std::size_t kMaxSaltStringLength = 39;

using SaltString = FixedText<kMaxSaltStringLength>;

[[nodiscard]] SaltString format_salt_string(std::uint32_t cost, BcryptVersion version,
                                            const SaltBytes& salt) noexcept;

}  // namespace bcrypt_native::password
