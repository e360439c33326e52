// The bcrypt reference vectors: one JSON object per line with the fields
// password_hex, salt_hex, cost and hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "password/hashing.h"
#include "test_bytes.h"

namespace bcrypt_native::password::testing {

struct ReferenceVector {
  std::size_t line = 0;
  ByteVector password;
  SaltBytes salt{};
  std::uint32_t cost = 0;
  std::string hash;
};

// Every vector of the file; fails the current test when the file is missing
// or a line does not parse.
[[nodiscard]] std::vector<ReferenceVector> load_reference_vectors();

}  // namespace bcrypt_native::password::testing
