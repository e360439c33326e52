/*
 * Tests the path from password, cost and salt to the finished bcrypt string, against reference
 * vectors and by properties of the format, cost bounds, key and salt. Most cases go through
 * hash_of(), which computes a whole string with a fixed salt and the lowest cost unless told
 * otherwise, so two calls differ only in what the test varies. The key cases rest on one rule: the
 * password plus a terminating zero is repeated cyclically, and only the first 72 bytes of that
 * count.
 */
#include "password/hashing.h"

#include <gtest/gtest.h>

#include <string>

#include "password/blowfish_implementation.h"
#include "reference_vectors.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::as_bytes;
using testing::ByteVector;
using testing::load_reference_vectors;
using testing::ReferenceVector;
using testing::to_bytes;

constexpr std::string_view kAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const SaltBytes kSalt = {0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59,
                         0xa7, 0xa2, 0x9a, 0xab, 0xb2, 0xdb, 0xaf, 0xc3};

// Cost 4 is the lowest accepted, and each further step doubles the rounds, so this default keeps
// the many calls quick. A refused cost is recorded as a failure and gives an empty string, because
// an ASSERT macro cannot be used in a function that returns a value.
std::string hash_of(const ByteVector& password, std::uint32_t cost = 4,
                    const SaltBytes& salt = kSalt) {
  Result<HashString, CostOutOfRange> hash = compute_hash_string(password, cost, salt);
  if (!hash) {
    ADD_FAILURE() << "cost " << cost << " refused";
    return {};
  }
  return std::string(hash.value().view());
}

// A character outside the alphabet gives npos, whose low bits are all set, so it also fails the
// remainder checks made on the result.
std::size_t symbol_value(char symbol) { return kAlphabet.find(symbol); }

// Letters from `first` on, cycling through 26 of them.
ByteVector repeated(std::size_t length, std::uint8_t first = 'a') {
  ByteVector bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Each byte depends on its index alone, so a shorter result is always a prefix of a longer
    // one: repeated(200) starts with repeated(72).
    bytes[i] = static_cast<std::uint8_t>(first + i % 26);
  }
  return bytes;
}

TEST(HashString, MatchesEveryReferenceVector) {
  const std::vector<ReferenceVector> vectors = load_reference_vectors();
  // Without the exact count, a loader that returned nothing would let the loop below pass without
  // a comparison.
  ASSERT_EQ(vectors.size(), 240U);
  for (const ReferenceVector& vector : vectors) {
    EXPECT_EQ(hash_of(vector.password, vector.cost, vector.salt), vector.hash)
        << "line " << vector.line;
  }
}

TEST(HashString, EveryBlowfishImplementationGivesTheReferenceDigests) {
  const std::vector<ReferenceVector> vectors = load_reference_vectors();
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    if (!blowfish_supported(*blowfish)) {
      continue;  // this CPU cannot run it
    }
    for (const ReferenceVector& vector : vectors) {
      const auto digest = bcrypt_digest_with(*blowfish, vector.password, vector.cost, vector.salt);
      // Must stop the test here, since value() is read next.
      ASSERT_TRUE(digest.ok());
      EXPECT_EQ(
          format_hash_string(BcryptVersion::k2b, vector.cost, vector.salt, digest.value()).view(),
          vector.hash)
          << blowfish->name << ", line " << vector.line;
    }
  }
}

TEST(HashString, HasTheFixedLayout) {
  for (std::uint32_t cost : {4, 5}) {
    // Lengths run from 0 to 77 in steps of 7, so the last one passes the 72-byte limit.
    for (std::size_t length = 0; length < 80; length += 7) {
      const std::string hash = hash_of(repeated(length), cost, fresh_salt());
      // The fixed indexes below are valid only once the length is known to be right.
      ASSERT_EQ(hash.size(), kHashStringLength);
      EXPECT_EQ(hash.substr(0, 7), cost == 4 ? "$2b$04$" : "$2b$05$");
      // The salt's 16 bytes are 128 bits, but its 22 symbols hold 132. The last symbol, at 7 + 21
      // = 28, therefore ends in four zero bits.
      EXPECT_EQ(symbol_value(hash[28]) % 16, 0U) << hash;
      // Likewise 31 digest symbols hold 186 bits for 23 bytes, or 184 bits, which leaves two zero
      // bits in the last symbol.
      EXPECT_EQ(symbol_value(hash[59]) % 4, 0U) << hash;
      // The alphabet has no '$', so this also shows that no separator follows the cost.
      EXPECT_EQ(hash.find_first_not_of(kAlphabet, 7), std::string::npos) << hash;
    }
  }
}

TEST(HashString, FormatWritesEachVersionAndZeroFilledCost) {
  const SaltBytes zero_salt{};
  const HashDigest zero_digest{};
  // A dot is the symbol for zero: 22 of them for the salt and 31 for the digest make 53.
  const std::string dots(53, '.');
  EXPECT_EQ(format_hash_string(BcryptVersion::k2a, 4, zero_salt, zero_digest).view(),
            "$2a$04$" + dots);
  EXPECT_EQ(format_hash_string(BcryptVersion::k2x, 10, zero_salt, zero_digest).view(),
            "$2x$10$" + dots);
  EXPECT_EQ(format_hash_string(BcryptVersion::k2y, 31, zero_salt, zero_digest).view(),
            "$2y$31$" + dots);
  EXPECT_EQ(format_hash_string(BcryptVersion::k2b, 9, zero_salt, zero_digest).view(),
            "$2b$09$" + dots);
}

TEST(HashString, VersionTexts) {
  EXPECT_EQ(version_text(BcryptVersion::k2a), "2a");
  EXPECT_EQ(version_text(BcryptVersion::k2x), "2x");
  EXPECT_EQ(version_text(BcryptVersion::k2y), "2y");
  EXPECT_EQ(version_text(BcryptVersion::k2b), "2b");
}

TEST(HashString, SameInputsGiveTheSameString) {
  EXPECT_EQ(hash_of(to_bytes("password")), hash_of(to_bytes("password")));
  EXPECT_NE(hash_of(to_bytes("password")), hash_of(to_bytes("Password")));
  EXPECT_NE(hash_of(to_bytes("password")), hash_of(to_bytes("password"), 5));
  EXPECT_NE(hash_of(to_bytes("password")), hash_of(to_bytes("password"), 4, SaltBytes{}));
}

// Tries both neighbours of the accepted range and the largest 32-bit value, which a signed
// conversion would print as -1. The digest and the string function must each refuse and hand back
// the cost they were given.
TEST(CostBounds, RefusesCostsOutsideFourToThirtyOneWithTheMessage) {
  struct Case {
    std::uint32_t cost;
    const char* message;
  };
  for (const Case& c : {Case{0, "Cost needs to be between 4 and 31, got 0"},
                        Case{3, "Cost needs to be between 4 and 31, got 3"},
                        Case{32, "Cost needs to be between 4 and 31, got 32"},
                        Case{4294967295U, "Cost needs to be between 4 and 31, got 4294967295"}}) {
    const auto digest = bcrypt_digest(to_bytes("x"), c.cost, kSalt);
    ASSERT_FALSE(digest.ok()) << c.cost;
    EXPECT_EQ(digest.error().cost, c.cost);
    EXPECT_EQ(describe(digest.error()).view(), c.message);
    const auto hash = compute_hash_string(to_bytes("x"), c.cost, kSalt);
    ASSERT_FALSE(hash.ok());
    EXPECT_EQ(hash.error().cost, c.cost);
  }
}

TEST(CostBounds, AcceptsTheLowestCostAndBoundsTheHighest) {
  const auto hash = compute_hash_string(to_bytes("x"), 4, kSalt);
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash.value().view().substr(0, 7), "$2b$04$");
  // Cost 31 takes 2^31 rounds, far too long to run here: only its bound is checked.
  EXPECT_EQ(kMinCost, 4U);
  EXPECT_EQ(kMaxCost, 31U);
  EXPECT_EQ(kDefaultCost, 12U);
}

ByteVector with(ByteVector bytes, std::uint8_t last) {
  bytes.push_back(last);
  return bytes;
}

TEST(PasswordKey, OnlyTheFirstSeventyTwoBytesCount) {
  const ByteVector first72 = repeated(72);
  EXPECT_EQ(hash_of(first72), hash_of(with(first72, 'z')));
  EXPECT_EQ(hash_of(first72), hash_of(with(first72, 0)));
  EXPECT_EQ(hash_of(first72), hash_of(repeated(200)));
  // Index 80 lies beyond the key and index 71 is its last byte, so the same one-bit change matters
  // only in the second case.
  ByteVector changed_late = repeated(100);
  changed_late[80] ^= 1;
  EXPECT_EQ(hash_of(repeated(100)), hash_of(changed_late));
  ByteVector changed_at_72nd = repeated(100);
  changed_at_72nd[71] ^= 1;
  EXPECT_NE(hash_of(repeated(100)), hash_of(changed_at_72nd));
}

// With 71 bytes the terminating zero lands exactly on the 72nd place, so writing that zero out
// changes nothing, while a 'z' there replaces it.
TEST(PasswordKey, SeventyOneBytesTakeTheTerminatingZeroAsTheirLastKeyByte) {
  const ByteVector first71 = repeated(71);
  EXPECT_EQ(hash_of(first71), hash_of(with(first71, 0)));
  EXPECT_NE(hash_of(first71), hash_of(with(first71, 'z')));
}

TEST(PasswordKey, ShorterPasswordsDifferFromThemselvesWithAZeroAppended) {
  // Holds for any password with a non-zero byte: the key repeats cyclically,
  // so a password of zero bytes only is a cycle of zeros whatever its length.
  for (std::size_t length : {1, 2, 10, 35, 70}) {
    // At length 70 the cycle is 71 bytes, so the 72nd key byte is 'a' again; with a zero appended
    // it is the terminator, 0.
    EXPECT_NE(hash_of(repeated(length)), hash_of(with(repeated(length), 0))) << length;
  }
  EXPECT_NE(hash_of({0, 'a'}), hash_of({0, 'a', 0}));
  EXPECT_EQ(hash_of({}), hash_of({0}));
}

TEST(PasswordKey, ZeroBytesInsideThePasswordAreKeyBytes) {
  // The keys cycle as a, 0, b, 0 and a, 0, a, 0, so they part at the third byte; stopping at the
  // first zero would make them equal.
  EXPECT_NE(hash_of({'a', 0, 'b'}), hash_of({'a'}));
  EXPECT_NE(hash_of({'a', 0, 'b'}), hash_of({'a', 0, 'c'}));
  EXPECT_NE(hash_of({'a', 0, 'b'}), hash_of({'a', 'b'}));
}

TEST(PasswordKey, SeventyTwoUtf8BytesFillTheKey) {
  std::string two_byte_characters;
  for (int i = 0; i < 36; ++i) {
    two_byte_characters += "\xC3\xA9";  // U+00E9
  }
  EXPECT_EQ(hash_of(to_bytes(two_byte_characters)), hash_of(to_bytes(two_byte_characters + "x")));
  // Cutting at 70 bytes leaves 35 whole characters and room in the key, so here the added x does
  // count.
  EXPECT_NE(hash_of(to_bytes(two_byte_characters.substr(0, 70))),
            hash_of(to_bytes(two_byte_characters.substr(0, 70) + "x")));
}

TEST(PasswordKey, EmptyPasswordHashes) { EXPECT_EQ(hash_of({}).size(), kHashStringLength); }

TEST(Salt, FromBytesFillsWithZerosOrCuts) {
  const ByteVector ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(salt_from_bytes(ten), (SaltBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(salt_from_bytes({}), SaltBytes{});
  ByteVector twenty(20);
  for (std::size_t i = 0; i < twenty.size(); ++i) {
    // Only the first 16 values, 0xF0 to 0xFF, reach the salt; the cast wraps the other four to 0
    // to 3.
    twenty[i] = static_cast<std::uint8_t>(0xF0 + i);
  }
  const SaltBytes cut = salt_from_bytes(twenty);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), twenty.begin()));
  EXPECT_EQ(salt_from_bytes(as_bytes("abc")),
            (SaltBytes{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Salt, ZeroSaltShowsAsDots) {
  // The salt field is the 22 symbols after the seven-character header.
  EXPECT_EQ(hash_of(to_bytes("x"), 4, salt_from_bytes({})).substr(7, 22), std::string(22, '.'));
}

TEST(Salt, FreshSaltsDiffer) {
  const SaltBytes first = fresh_salt();
  const SaltBytes second = fresh_salt();
  EXPECT_NE(first, second);
  // Catches a salt that was left zero-filled.
  EXPECT_NE(first, SaltBytes{});
}

}  // namespace
}  // namespace bcrypt_native::password
