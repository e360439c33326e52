// Steps that the synchronous and the Promise functions share between
// converting their arguments and running the password operation.
#pragma once

#include <optional>

#include "common/memory.h"
#include "module/call_frame.h"
#include "password/bcrypt_version.h"
#include "password/hashing.h"

namespace bcrypt_native::addon {

// An optional salt argument (a string or a byte array, string first), its
// bytes cut or zero-filled to 16 at once: the view of a byte array is valid
// only until JavaScript runs again, and converting a later argument can run
// JavaScript (a setter on the signal object, say).
[[nodiscard]] Outcome<std::optional<password::SaltBytes>> convert_salt(napi_env env,
                                                                       napi_value value) noexcept;

// The salt to hash with: the given one, or 16 fresh random bytes.
[[nodiscard]] password::SaltBytes settle_salt(
    const std::optional<password::SaltBytes>& salt) noexcept;

// No version text: "2b"; otherwise one of the four, or the "InvalidArg" error.
[[nodiscard]] Outcome<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept;

}  // namespace bcrypt_native::addon
