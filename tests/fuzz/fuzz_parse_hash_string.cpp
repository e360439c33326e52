// parse_hash_string on arbitrary bytes: no fault, and whatever it accepts has
// the hash string's shape and re-formats to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "password/hashing.h"
#include "password/verification.h"

using bcrypt_native::password::BcryptVersion;
using bcrypt_native::password::format_hash_string;
using bcrypt_native::password::HashString;
using bcrypt_native::password::kHashStringLength;
using bcrypt_native::password::ParsedHash;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ParsedHash> parsed = bcrypt_native::password::parse_hash_string({data, size});
  if (!parsed) {
    return 0;
  }
  if (size != kHashStringLength || parsed->cost > 99) {
    std::abort();
  }
  // Salt and digest fields decode strictly, so formatting them again gives
  // back the same 53 symbols; the prefix may differ ("+5" reads as 5).
  const HashString again =
      format_hash_string(BcryptVersion::k2b, parsed->cost, parsed->salt, parsed->digest);
  if (std::memcmp(again.text.data() + 7, data + 7, kHashStringLength - 7) != 0) {
    std::abort();
  }
  return 0;
}
