// bcrypt as this module uses it, and the 60-byte hash string.
//
//   bcrypt(cost, salt, password):
//     1. key = password || 0x00, cut to 72 bytes
//     2. state = EksBlowfishSetup(cost, salt, key):
//          initial P-array and S-boxes (digits of pi)
//          ExpandKey(state, salt, key)
//          repeat 2^cost times: ExpandKey(state, 0, key); ExpandKey(state, 0, salt)
//     3. text = "OrpheanBeholderScryDoubt"; encrypt it 64 times in ECB mode
//     4. digest = first 23 of the 24 output bytes (big-endian words)
//
// Hash string: "$" version "$" cost(2 digits) "$" salt(22 symbols) digest(31 symbols).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "password/bcrypt_types.h"
#include "password/bcrypt_version.h"

namespace bcrypt_native::password {

// Longest message: "Cost needs to be between 4 and 31, got 4294967295".
inline constexpr std::size_t kCostMessageCapacity = 64;
using CostMessage = FixedText<kCostMessageCapacity>;
// "Cost needs to be between 4 and 31, got {cost}".
[[nodiscard]] CostMessage describe(CostOutOfRange failure) noexcept;

// Always kHashStringLength long.
using HashString = FixedText<kHashStringLength>;

[[nodiscard]] Result<HashDigest, CostOutOfRange> bcrypt_digest(Bytes password, std::uint32_t cost,
                                                               const SaltBytes& salt) noexcept;

struct BlowfishImplementation;
// bcrypt_digest on a chosen Blowfish implementation, so that tests can run each one.
[[nodiscard]] Result<HashDigest, CostOutOfRange> bcrypt_digest_with(
    const BlowfishImplementation& blowfish, Bytes password, std::uint32_t cost,
    const SaltBytes& salt) noexcept;

// Cost must already be within kMinCost..kMaxCost.
[[nodiscard]] HashString format_hash_string(BcryptVersion version, std::uint32_t cost,
                                            const SaltBytes& salt,
                                            const HashDigest& digest) noexcept;

// bcrypt_digest, then format_hash_string with version "2b".
[[nodiscard]] Result<HashString, CostOutOfRange> compute_hash_string(
    Bytes password, std::uint32_t cost, const SaltBytes& salt) noexcept;

// 16 new bytes from the calling thread's random generator.
[[nodiscard]] SaltBytes fresh_salt() noexcept;

// The first min(n, 16) bytes over 16 zero bytes.
[[nodiscard]] SaltBytes salt_from_bytes(Bytes bytes) noexcept;

}  // namespace bcrypt_native::password
