// Checking a password against a stored hash string. A string that does not
// parse, or names a cost outside 4..31, is simply not a match.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "password/hashing.h"

namespace bcrypt_native::password {

struct ParsedHash {
  std::uint32_t cost;  // as written, 0..99; not range-checked
  SaltBytes salt;
  HashDigest digest;
};

// Rejects (nullopt) anything but "$" version "$" cost "$" salt digest with a
// version of 2a/2x/2y/2b, a cost of two digits or "+digit", and strictly
// encoded salt and digest fields.
[[nodiscard]] std::optional<ParsedHash> parse_hash_string(Bytes text) noexcept;

// All 23 bytes compared; no branch or early exit on the data.
[[nodiscard]] bool digest_equals(const HashDigest& left, const HashDigest& right) noexcept;

// The hash bytes were not valid UTF-8.
struct HashNotUtf8 {};

[[nodiscard]] Result<bool, HashNotUtf8> verify_password(Bytes password, Bytes hash) noexcept;

// A hash argument longer than a hash string never parses: whether it is
// valid UTF-8 (no match) or not (HashNotUtf8) is all that verification makes
// of it. So a caller holding one need keep none of it: it verifies this
// stand-in, which has the same outcome.
[[nodiscard]] Bytes overlong_hash_stand_in(bool valid_utf8) noexcept;

// verify_password in two halves, so that the digest in between can be
// computed in lanes with others (digest_lanes.h): the digest a hash string
// asks for, and the comparison with it.
struct PendingVerification {
  CheckedCost cost;
  SaltBytes salt;
  HashDigest stored;
};

// The hash's cost, salt and digest; none (no match, nothing to compute) when
// it does not parse or names a cost outside 4..31.
[[nodiscard]] Result<std::optional<PendingVerification>, HashNotUtf8> prepare_verification(
    Bytes hash) noexcept;

// Whether `computed`, the digest of the password with the pending salt and
// cost, is the stored one; wipes `computed`.
[[nodiscard]] bool finish_verification(const PendingVerification& pending,
                                       HashDigest& computed) noexcept;

}  // namespace bcrypt_native::password
