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
// or a line does not parse. Without a path: the repository's own vectors
// (tests/vectors, made from libxcrypt by the program there).
[[nodiscard]] std::vector<ReferenceVector> load_reference_vectors(
    const std::string& path = BCRYPT_REFERENCE_VECTORS);

// Where an outside copy of reference vectors may sit (shared/ beside the
// repository); tests compare against it only when it is there.
inline constexpr const char* kOutsideReferenceVectors = BCRYPT_OUTSIDE_REFERENCE_VECTORS;

}  // namespace bcrypt_native::password::testing
