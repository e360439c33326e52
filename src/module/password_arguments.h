// Steps that the synchronous and the Promise functions share between
// converting their arguments and running the password operation.
#pragma once

#include <optional>

#include "common/memory.h"
#include "module/call_frame.h"
#include "password/bcrypt_version.h"
#include "password/hashing.h"

namespace bcrypt_native::addon {

// No salt argument: 16 fresh random bytes; given bytes: cut or zero-filled to 16.
[[nodiscard]] password::SaltBytes settle_salt(const std::optional<PasswordInput>& salt) noexcept;

// No version text: "2b"; otherwise one of the four, or the "InvalidArg" error.
[[nodiscard]] Outcome<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept;

}  // namespace bcrypt_native::addon
