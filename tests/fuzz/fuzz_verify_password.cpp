// verify_password on arbitrary password and hash bytes. The cost digits of a
// would-be hash string are rewritten to at most 05 so that each run stays
// fast; everything else is the fuzzer's. No fault, and a hash string built by
// hashing the same password verifies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "password/hashing.h"
#include "password/verification.h"

namespace {

using bcrypt_native::Result;
using bcrypt_native::password::compute_hash_string;
using bcrypt_native::password::HashNotUtf8;
using bcrypt_native::password::HashString;
using bcrypt_native::password::kHashStringLength;
using bcrypt_native::password::salt_from_bytes;
using bcrypt_native::password::verify_password;

constexpr std::uint32_t kFastestCost = 4;
constexpr unsigned kSlowestCost = 5;

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// A cost field that reads above 5 ("dd" or "+d") is rewritten to 4 or 5.
void clamp_cost_digits(std::vector<std::uint8_t>& hash) {
  if (hash.size() < 6 || !is_digit(hash[5])) {
    return;
  }
  const bool sign = hash[4] == '+';
  if (!sign && !is_digit(hash[4])) {
    return;
  }
  const unsigned units = hash[5] - '0';
  const unsigned cost = sign ? units : (hash[4] - '0') * 10U + units;
  if (cost <= kSlowestCost) {
    return;
  }
  if (!sign) {
    hash[4] = '0';
  }
  hash[5] = static_cast<std::uint8_t>('4' + units % 2);
}

}  // namespace

// Input: one length byte, that many password bytes, then the hash bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t password_size = std::min<std::size_t>(data[0], size - 1);
  const std::vector<std::uint8_t> password(data + 1, data + 1 + password_size);
  std::vector<std::uint8_t> hash(data + 1 + password_size, data + size);
  clamp_cost_digits(hash);
  const Result<bool, HashNotUtf8> answer = verify_password(password, hash);
  static_cast<void>(answer);

  // One input in eight also checks a freshly made hash string (two bcrypt runs
  // per input would halve the rate).
  if (hash.size() >= 16 && size % 8 == 0) {
    const HashString made =
        compute_hash_string(password, kFastestCost, salt_from_bytes(hash)).value();
    const std::vector<std::uint8_t> made_bytes(made.text.begin(), made.text.end());
    const Result<bool, HashNotUtf8> own = verify_password(password, made_bytes);
    if (made_bytes.size() != kHashStringLength || !own || !own.value()) {
      std::abort();
    }
  }
  return 0;
}
