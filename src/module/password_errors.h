// How the password core's own failures appear to JavaScript.
#pragma once

#include <string_view>

#include "module/errors.h"
#include "password/hashing.h"

namespace bcrypt_native::addon {

// "GenericFailure": "Cost needs to be between 4 and 31, got {cost}".
[[nodiscard]] AddonError cost_error(password::CostOutOfRange failure) noexcept;

// "StringExpected" with an empty message: hash bytes that are not UTF-8.
[[nodiscard]] AddonError hash_not_utf8_error() noexcept;

// "InvalidArg": "{version} is not a valid version".
[[nodiscard]] AddonError version_error(std::string_view version) noexcept;

}  // namespace bcrypt_native::addon
