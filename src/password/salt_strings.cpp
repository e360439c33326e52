/*
 * Writes the shared prefix into a fixed buffer, then the padded salt symbols right behind it.
 */
#include "password/salt_strings.h"

#include "password/bcrypt_base64.h"
#include "password/string_prefix.h"

namespace bcrypt_native::password {

SaltString format_salt_string(std::uint32_t cost, BcryptVersion version,
                              const SaltBytes& salt) noexcept {
  SaltString salt_string;
  std::span<char> out(salt_string.text);
  const std::size_t prefix = write_string_prefix(version, cost, out);
  encode_bcrypt_base64(salt, Padding::kPadded, out.subspan(prefix));
  // Cost 12 gives a prefix of 7 and 24 padded symbols, 31 in all.
  salt_string.length = prefix + encoded_length(kSaltBytes, Padding::kPadded);
  return salt_string;
}

}  // namespace bcrypt_native::password
