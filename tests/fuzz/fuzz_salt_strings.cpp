// salt_from_bytes and format_salt_string on arbitrary input: the salt is the
// input's first 16 bytes over zeros, and the salt string has its exact layout
// for any cost and version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "password/bcrypt_base64.h"
#include "password/hashing.h"
#include "password/salt_strings.h"

namespace {

using bcrypt_native::password::BcryptVersion;
using bcrypt_native::password::decode_bcrypt_base64;
using bcrypt_native::password::format_salt_string;
using bcrypt_native::password::kSaltBytes;
using bcrypt_native::password::SaltBytes;
using bcrypt_native::password::SaltString;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::size_t decimal_digits(std::uint32_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) {
    ++digits;
  }
  return digits < 2 ? 2 : digits;
}

}  // namespace

// Input: four cost bytes (little-endian), one version byte, then salt bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) {
    return 0;
  }
  std::uint32_t cost = 0;
  std::memcpy(&cost, data, sizeof(cost));
  const auto version = static_cast<BcryptVersion>(data[4] % 4);
  const std::size_t given = size - 5;
  const SaltBytes salt = bcrypt_native::password::salt_from_bytes({data + 5, given});
  for (std::size_t i = 0; i < kSaltBytes; ++i) {
    check(salt[i] == (i < given ? data[5 + i] : 0));
  }

  const SaltString text = format_salt_string(cost, version, salt);
  const std::string_view view = text.view();
  const std::size_t digits = decimal_digits(cost);
  check(view.size() == 29 + digits);
  check(view[0] == '$' && view[3] == '$' && view[4 + digits] == '$');
  check(view.substr(view.size() - 2) == "==");
  SaltBytes decoded{};
  check(decode_bcrypt_base64(view.substr(5 + digits, 22), decoded));
  check(decoded == salt);
  return 0;
}
