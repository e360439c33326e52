/*
 * Prepares the salt and version arguments for hashing and salt generation. A given salt becomes a
 * fixed-size value during conversion, while an absent one is filled in later by settle_salt, once
 * the caller is ready to hash.
 */
#include "module/password_arguments.h"

#include <string_view>
#include <utility>

#include "module/password_errors.h"
#include "password/salt_strings.h"

namespace bcrypt_native::addon {

namespace {

Outcome<password::SaltBytes> given_salt(napi_env env, napi_value value) noexcept {
  auto input = convert_password_string_first(env, value);
  if (!input.ok()) {
    return std::move(input).error();
  }
  return password::salt_from_bytes(input.value().bytes());
}

}  // namespace

Outcome<std::optional<password::SaltBytes>> convert_salt(napi_env env, napi_value value) noexcept {
  return convert_optional(env, value, given_salt);
}

password::SaltBytes settle_salt(const std::optional<password::SaltBytes>& salt) noexcept {
  return salt ? *salt : password::fresh_salt();
}

Outcome<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept {
  std::optional<std::string_view> version_text;
  if (text) {
    version_text = text->text();
  }
  auto version = password::parse_version(version_text);
  if (!version.ok()) {
    // Only a given text can get here, since an absent one parses as "2b"; that makes the
    // dereference valid.
    return version_error(*version_text);
  }
  return version.value();
}

}  // namespace bcrypt_native::addon
