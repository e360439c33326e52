// The hash string and the checks around the computation; the computation
// itself, step by step after the outline in hashing.h, is in digest_lanes.cpp,
// and a single digest is its one-lane case.
#include "password/hashing.h"

#include <algorithm>

#include "common/fatal.h"
#include "common/secure_wipe.h"
#include "password/bcrypt_base64.h"
#include "password/blowfish_implementation.h"
#include "password/decimal_text.h"
#include "password/digest_lanes.h"
#include "password/random.h"
#include "password/string_prefix.h"

namespace bcrypt_native::password {

Result<HashDigest, CostOutOfRange> bcrypt_digest_with(const BlowfishImplementation& blowfish,
                                                      Bytes password, std::uint32_t cost,
                                                      const SaltBytes& salt) noexcept {
  // Nothing is computed for a cost out of range.
  const Result<CheckedCost, CostOutOfRange> checked = CheckedCost::check(cost);
  if (!checked) {
    return checked.error();
  }
  // The request and the digest are locals viewed as one-element spans, which is enough because the
  // lane run is complete when the call returns.
  const DigestRequest request{.password = password, .salt = salt};
  HashDigest digest{};
  bcrypt_digest_lanes_with(blowfish, std::span(&request, 1), checked.value(),
                           std::span(&digest, 1));
  return digest;
}

Result<HashDigest, CostOutOfRange> bcrypt_digest(Bytes password, std::uint32_t cost,
                                                 const SaltBytes& salt) noexcept {
  return bcrypt_digest_with(active_blowfish(), password, cost, salt);
}

// The two helpers report differently: append_text returns the new total, so it is assigned, while
// write_decimal returns only what it wrote, so it is added. At worst the text takes 25 + 1 + 5 + 2
// + 6 + 10 = 49 characters of the 64.
CostMessage describe(CostOutOfRange failure) noexcept {
  CostMessage message;
  std::span<char> out(message.text);
  std::size_t length = append_text(out, 0, "Cost needs to be between ");
  length += write_decimal(kMinCost, 1, out.subspan(length));
  length = append_text(out, length, " and ");
  length += write_decimal(kMaxCost, 1, out.subspan(length));
  length = append_text(out, length, ", got ");
  length += write_decimal(failure.cost, 1, out.subspan(length));
  message.length = length;
  return message;
}

HashString format_hash_string(BcryptVersion version, std::uint32_t cost, const SaltBytes& salt,
                              const HashDigest& digest) noexcept {
  // A cost of 100 would need a third digit and shift every later field. The bound is looser than
  // the bcrypt range, which the caller has to ensure.
  check(cost < 100, "a hash string's cost field holds two digits");
  HashString hash;
  std::span<char> out(hash.text);
  std::size_t length = write_string_prefix(version, cost, out);
  // With a seven-character prefix such as "$2b$12$", the salt's 22 symbols start at offset 7 and
  // the digest's 31 at offset 29, ending at 60. Padding would break these fixed widths.
  encode_bcrypt_base64(salt, Padding::kUnpadded, out.subspan(length));
  length += encoded_length(kSaltBytes, Padding::kUnpadded);
  encode_bcrypt_base64(digest, Padding::kUnpadded, out.subspan(length));
  hash.length = kHashStringLength;
  return hash;
}

Result<HashString, CostOutOfRange> compute_hash_string(Bytes password, std::uint32_t cost,
                                                       const SaltBytes& salt) noexcept {
  Result<HashDigest, CostOutOfRange> digest = bcrypt_digest(password, cost, salt);
  if (!digest) {
    return digest.error();
  }
  // The cost needs no second check: a digest exists only if bcrypt_digest accepted it.
  HashString hash = format_hash_string(BcryptVersion::k2b, cost, salt, digest.value());
  // Wiped only after the encoding has read it; the error return above has no digest to wipe.
  secure_wipe(digest.value());
  return hash;
}

// There is no error to return, since a failing kernel source is fatal inside random_bytes.
SaltBytes fresh_salt() noexcept {
  SaltBytes salt{};
  random_bytes(salt);
  return salt;
}

SaltBytes salt_from_bytes(Bytes bytes) noexcept {
  SaltBytes salt{};
  // Five input bytes leave eleven zeros behind them, twenty lose their last four, and empty input
  // gives an all-zero salt.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSaltBytes), salt.begin());
  return salt;
}

}  // namespace bcrypt_native::password
