#include "module/password_arguments.h"

#include <string_view>

#include "module/password_errors.h"
#include "password/salt_strings.h"

namespace bcrypt_native::addon {

password::SaltBytes settle_salt(const std::optional<PasswordInput>& salt) noexcept {
  return salt ? password::salt_from_bytes(salt->bytes()) : password::fresh_salt();
}

Outcome<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept {
  std::optional<std::string_view> version_text;
  if (text) {
    version_text = text->text();
  }
  auto version = password::parse_version(version_text);
  if (!version.ok()) {
    return version_error(*version_text);
  }
  return version.value();
}

}  // namespace bcrypt_native::addon
