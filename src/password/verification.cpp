/*
 * Decides whether a password matches a hash string by recomputing the digest with the string's own
 * salt and cost. Preparation checks UTF-8, parses the fixed-width fields and checks the cost
 * range; finishing compares the digests and wipes the computed one. A full verification runs the
 * two around a batch of one digest, while other callers can place the digest work in between
 * themselves.
 */
#include "password/verification.h"

#include <algorithm>
#include <string_view>

#include "common/secure_wipe.h"
#include "common/utf8.h"
#include "password/bcrypt_base64.h"
#include "password/digest_lanes.h"

namespace bcrypt_native::password {
namespace {

// Field offsets of a hash string.
constexpr std::size_t kVersionOffset = 1;
constexpr std::size_t kCostOffset = 4;
constexpr std::size_t kSaltOffset = 7;
constexpr std::size_t kSaltSymbols = encoded_length(kSaltBytes, Padding::kUnpadded);
// The fields sit at fixed places: the salt takes 7 to 28 and the digest 29 to 59, 60 characters in
// all.
constexpr std::size_t kDigestOffset = kSaltOffset + kSaltSymbols;
constexpr std::size_t kDigestSymbols = encoded_length(kDigestBytes, Padding::kUnpadded);
static_assert(kDigestOffset + kDigestSymbols == kHashStringLength);

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// "00" to "99", or "+" and one digit.
std::optional<std::uint32_t> parse_cost_field(char first, char second) noexcept {
  if (!is_digit(second)) {
    return std::nullopt;
  }
  const auto units = static_cast<std::uint32_t>(second - '0');
  // "+5" gives 5, while "12" goes on to give 1 * 10 + 2 = 12.
  if (first == '+') {
    return units;
  }
  if (!is_digit(first)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(first - '0') * 10 + units;
}

}  // namespace

std::optional<ParsedHash> parse_hash_string(Bytes text) noexcept {
  // The exact length is tested first, so every fixed offset used below is in range.
  if (text.size() != kHashStringLength ||
      !std::all_of(text.begin(), text.end(), [](std::uint8_t byte) { return byte < 0x80; })) {
    return std::nullopt;
  }
  const std::string_view hash(reinterpret_cast<const char*>(text.data()), text.size());
  if (hash[0] != '$' || hash[kCostOffset - 1] != '$' || hash[kSaltOffset - 1] != '$') {
    return std::nullopt;
  }
  // The version is checked but not kept, so all accepted versions verify alike.
  if (!parse_version(hash.substr(kVersionOffset, kVersionTextLength)).ok()) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> cost =
      parse_cost_field(hash[kCostOffset], hash[kCostOffset + 1]);
  if (!cost) {
    return std::nullopt;
  }
  ParsedHash parsed{.cost = *cost, .salt = {}, .digest = {}};
  if (!decode_bcrypt_base64(hash.substr(kSaltOffset, kSaltSymbols), parsed.salt) ||
      !decode_bcrypt_base64(hash.substr(kDigestOffset, kDigestSymbols), parsed.digest)) {
    return std::nullopt;
  }
  return parsed;
}

bool digest_equals(const HashDigest& left, const HashDigest& right) noexcept {
  // A differing bit stays set: 0x41 against 0x43 leaves 0x02, whatever bytes follow.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < kDigestBytes; ++i) {
    difference |= static_cast<std::uint8_t>(left[i] ^ right[i]);
    // The compiler cannot see through the empty asm, so it can neither prove
    // the accumulator settled nor turn the loop into an early exit.
    __asm__ __volatile__("" : "+r"(difference));
  }
  return difference == 0;
}

Result<std::optional<PendingVerification>, HashNotUtf8> prepare_verification(Bytes hash) noexcept {
  // This must precede parsing, which would turn malformed bytes into a plain mismatch instead of
  // an error.
  if (!is_valid_utf8(hash)) {
    return HashNotUtf8{};
  }
  const std::optional<ParsedHash> parsed = parse_hash_string(hash);
  if (!parsed) {
    return std::optional<PendingVerification>();
  }
  // A cost out of range fails before any hashing work and is simply no match.
  const Result<CheckedCost, CostOutOfRange> cost = CheckedCost::check(parsed->cost);
  if (!cost) {
    return std::optional<PendingVerification>();
  }
  return std::optional(
      PendingVerification{.cost = cost.value(), .salt = parsed->salt, .stored = parsed->digest});
}

bool finish_verification(const PendingVerification& pending, HashDigest& computed) noexcept {
  const bool match = digest_equals(computed, pending.stored);
  // The wipe must follow the comparison, and the caller's digest is gone afterwards.
  secure_wipe(computed);
  return match;
}

Result<bool, HashNotUtf8> verify_password(Bytes password, Bytes hash) noexcept {
  const auto pending = prepare_verification(hash);
  if (!pending) {
    return pending.error();
  }
  // The Result holds a value here, but an empty one means no match, so no digest is computed.
  if (!pending.value()) {
    return false;
  }
  const PendingVerification& work = *pending.value();
  const DigestRequest request{.password = password, .salt = work.salt};
  HashDigest computed{};
  bcrypt_digest_lanes(std::span(&request, 1), work.cost, std::span(&computed, 1));
  return finish_verification(work, computed);
}

Bytes overlong_hash_stand_in(bool valid_utf8) noexcept {
  static constexpr std::uint8_t kNotUtf8[] = {0xFF};
  // Empty text is valid UTF-8 but has the wrong length; 0xFF begins no sequence. The array is
  // static because the returned view outlives the call.
  return valid_utf8 ? Bytes() : Bytes(kNotUtf8);
}

}  // namespace bcrypt_native::password
