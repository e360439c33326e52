/*
 * Exercises password verification from parsing a hash string to comparing digests. Most tests
 * build one good hash at cost 4, change a few characters, and check whether the result still
 * parses and still matches. Three outcomes are kept apart throughout: an error for a hash that is
 * not UTF-8, a plain "no match" for any other unusable hash, and a real comparison. The reference
 * vectors run through both the one-call path and the split path, in which prepare_verification
 * yields cost and salt, the caller computes the digest, and finish_verification compares it.
 */
#include "password/verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "password/digest_lanes.h"
#include "reference_vectors.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::as_bytes;
using testing::ByteVector;
using testing::load_reference_vectors;
using testing::ReferenceVector;
using testing::to_bytes;

// "password" hashed at cost 4 with a fixed salt.
std::string valid_hash() {
  const SaltBytes salt = salt_from_bytes(as_bytes("0123456789abcdef"));
  return std::string(compute_hash_string(to_bytes("password"), 4, salt).value().view());
}

// Expects an answer rather than the UTF-8 error, so a false result in the tests below means "no
// match" and can't hide an error.
bool verifies(std::string_view password, std::string_view hash) {
  const Result<bool, HashNotUtf8> result = verify_password(as_bytes(password), as_bytes(hash));
  EXPECT_TRUE(result.ok()) << hash;
  return result.ok() && result.value();
}

// Works on its own copy and keeps the length, so a changed hash is judged by the new character and
// not by its size.
std::string with_char(std::string text, std::size_t position, char c) {
  text[position] = c;
  return text;
}

// Alters the first byte because bcrypt ignores what follows byte 72, so a change near the end of a
// long password could go unnoticed. An empty password becomes {1} and not {0}: with bcrypt's
// terminating zero, {0} would repeat to the same all-zero key as the empty one.
ByteVector changed(ByteVector password) {
  if (password.empty()) {
    return {1};
  }
  password[0] ^= 1;
  return password;
}

TEST(Verification, ReferenceVectorsMatchTheirPasswordsOnly) {
  const std::vector<ReferenceVector> vectors = load_reference_vectors();
  ASSERT_EQ(vectors.size(), 240U);
  for (const ReferenceVector& vector : vectors) {
    const auto right = verify_password(vector.password, as_bytes(vector.hash));
    const auto wrong = verify_password(changed(vector.password), as_bytes(vector.hash));
    ASSERT_TRUE(right.ok() && wrong.ok());
    EXPECT_TRUE(right.value()) << "line " << vector.line;
    EXPECT_FALSE(wrong.value()) << "line " << vector.line;
  }
}

TEST(Verification, EveryVersionVerifiesAlike) {
  const std::string hash = valid_hash();
  // Only the letter at index 2 changes; the digest stays the one computed for the original string,
  // so a match shows that the letter has no effect on the computation.
  for (char letter : {'a', 'x', 'y', 'b'}) {
    const std::string versioned = with_char(hash, 2, letter);
    EXPECT_TRUE(verifies("password", versioned)) << versioned;
    EXPECT_FALSE(verifies("passwort", versioned)) << versioned;
  }
}

TEST(Verification, PlusDigitCostEqualsTwoDigitCost) {
  const std::string hash = valid_hash();
  ASSERT_EQ(hash.substr(4, 2), "04");
  const std::string plus = with_char(hash, 4, '+');
  EXPECT_TRUE(verifies("password", plus));
  EXPECT_FALSE(verifies("passwort", plus));
  const auto parsed = parse_hash_string(as_bytes(plus));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->cost, 4U);
}

TEST(Verification, CostsOutsideTheBoundsNeverMatch) {
  const std::string hash = valid_hash();
  // 03 and 32 lie just outside the accepted range of 4 to 31, and +3 reads as 3. The parser takes
  // all of these as numbers, so the refusal has to come from the later bounds check.
  for (const char* cost : {"03", "32", "99", "00", "+3"}) {
    const std::string text = hash.substr(0, 4) + cost + hash.substr(6);
    ASSERT_TRUE(parse_hash_string(as_bytes(text)).has_value()) << text;
    EXPECT_FALSE(verifies("password", text)) << text;
  }
}

TEST(Verification, KeyRulesOfHashingApply) {
  const std::string long_password(80, 'k');
  const SaltBytes salt{};
  const std::string hash(compute_hash_string(as_bytes(long_password), 4, salt).value().view());
  EXPECT_TRUE(verifies(long_password.substr(0, 72), hash));
  EXPECT_TRUE(verifies(long_password.substr(0, 72) + "different tail", hash));
  // 71 letters and the terminating zero also fill 72 bytes, but the last byte is then 0 instead of
  // 'k', so the keys differ.
  EXPECT_FALSE(verifies(long_password.substr(0, 71), hash));
}

TEST(Verification, HashBytesMustBeUtf8) {
  for (const ByteVector& hash : {ByteVector{0xFF}, ByteVector{0xC0, 0x80},
                                 ByteVector{'$', '2', 'b', '$', 0xED, 0xA0, 0x80}}) {
    const auto result = verify_password(to_bytes("password"), hash);
    EXPECT_FALSE(result.ok());
  }
  // Valid UTF-8 that is not ASCII is merely no match.
  std::string accented = valid_hash();
  // Two ASCII symbols give way to one two-byte character, which keeps the length in bytes, so the
  // text fails on its content alone.
  accented.replace(10, 2, "\xC3\xA9");
  const auto result = verify_password(to_bytes("password"), as_bytes(accented));
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value());
}

// The two halves with the digests in between computed in lanes, up to six
// of one cost at a time, as a caller that puts verifications in lanes does;
// every other lane holds a wrong password.
TEST(Verification, PreparedVerificationsFinishWithLaneDigests) {
  const std::vector<ReferenceVector> vectors = load_reference_vectors();
  // Maps a cost to positions in pending. The same position also selects the entry in passwords and
  // vectors, so the three must grow in step.
  std::map<std::uint32_t, std::vector<std::size_t>> by_cost;
  std::vector<PendingVerification> pending;
  std::vector<ByteVector> passwords;
  for (const ReferenceVector& vector : vectors) {
    const auto prepared = prepare_verification(as_bytes(vector.hash));
    ASSERT_TRUE(prepared.ok() && prepared.value().has_value()) << "line " << vector.line;
    by_cost[vector.cost].push_back(pending.size());
    passwords.push_back(pending.size() % 2 == 0 ? vector.password : changed(vector.password));
    pending.push_back(*prepared.value());
  }
  for (const auto& [cost, indices] : by_cost) {
    for (std::size_t first = 0; first < indices.size(); first += kMaxLanes) {
      // The last batch of a cost may be smaller: with six lanes, 14 verifications run as 6, 6 and
      // 2.
      const std::size_t lanes = std::min(kMaxLanes, indices.size() - first);
      std::vector<DigestRequest> requests;
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t index = indices[first + lane];
        requests.push_back({.password = passwords[index], .salt = pending[index].salt});
      }
      std::vector<HashDigest> computed(lanes);
      // One cost applies to the whole batch, which is why the work is grouped by cost; the first
      // entry's cost stands for all of them.
      bcrypt_digest_lanes(requests, pending[indices[first]].cost, computed);
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t index = indices[first + lane];
        EXPECT_EQ(finish_verification(pending[index], computed[lane]), index % 2 == 0)
            << "line " << vectors[index].line;
        // Holds after a mismatch as well as a match, so a caller can't use the computed digest
        // again once finish_verification has run.
        EXPECT_EQ(computed[lane], HashDigest{}) << "the computed digest is wiped";
      }
    }
  }
}

TEST(Verification, PreparationRefusesWhatVerifyRefuses) {
  const ByteVector not_utf8 = {0xFF};
  EXPECT_FALSE(prepare_verification(not_utf8).ok());
  const std::string hash = valid_hash();
  // A text that is too short, then costs 03 and 32. Unlike the parser, preparation already applies
  // the cost bounds, and it reports these as an empty value, not as an error.
  for (const std::string& no_match : {std::string("$2b$04$"), with_char(hash, 5, '3'),
                                      with_char(with_char(hash, 4, '3'), 5, '2')}) {
    const auto prepared = prepare_verification(as_bytes(no_match));
    ASSERT_TRUE(prepared.ok()) << no_match;
    EXPECT_FALSE(prepared.value().has_value()) << no_match;
  }
  const auto prepared = prepare_verification(as_bytes(hash));
  ASSERT_TRUE(prepared.ok() && prepared.value().has_value());
  EXPECT_EQ(prepared.value()->cost.value(), 4U);
  EXPECT_EQ(prepared.value()->salt, salt_from_bytes(as_bytes("0123456789abcdef")));
}

TEST(ParseHashString, ReadsCostSaltAndDigest) {
  const SaltBytes salt = salt_from_bytes(as_bytes("0123456789abcdef"));
  const HashDigest digest = bcrypt_digest(to_bytes("password"), 4, salt).value();
  const auto parsed = parse_hash_string(as_bytes(valid_hash()));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->cost, 4U);
  EXPECT_EQ(parsed->salt, salt);
  EXPECT_EQ(parsed->digest, digest);
  // The parser returns the cost as written, even one that verification would refuse.
  const std::string cost_99 = valid_hash().replace(4, 2, "99");
  EXPECT_EQ(parse_hash_string(as_bytes(cost_99))->cost, 99U);
}

TEST(ParseHashString, RejectsEachBrokenRule) {
  // Counting from 0, the cost is at 4 and 5, the salt at 7 to 28 and the digest at 29 to 59. The
  // salt's 22 symbols carry 132 bits for 128 bits of data, so the last symbol's low four bits must
  // be zero; the digest's 31 carry 186 for 184, leaving two. 'P' has value 17 and 'D' has 5, so
  // each breaks its rule.
  const std::string hash = valid_hash();
  // The salt field's last symbol is at 28 and the digest's at 59.
  struct Case {
    const char* rule;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"59 bytes", hash.substr(0, 59)},
      {"61 bytes", hash + "."},
      {"trailing newline", hash + "\n"},
      {"non-ASCII character", std::string(hash).replace(40, 2, "\xC3\xA9")},
      {"no $ at 0", with_char(hash, 0, 'x')},
      {"no $ at 3", with_char(hash, 3, 'x')},
      {"no $ at 6", with_char(hash, 6, 'x')},
      {"version 2c", with_char(hash, 2, 'c')},
      {"version 1a", with_char(with_char(hash, 1, '1'), 2, 'a')},
      {"version 2B", with_char(hash, 2, 'B')},
      {"cost 1a", hash.substr(0, 4) + "1a" + hash.substr(6)},
      {"cost a1", hash.substr(0, 4) + "a1" + hash.substr(6)},
      {"cost space 5", hash.substr(0, 4) + " 5" + hash.substr(6)},
      {"cost 5+", hash.substr(0, 4) + "5+" + hash.substr(6)},
      {"cost ++", hash.substr(0, 4) + "++" + hash.substr(6)},
      {"= first in salt", with_char(hash, 7, '=')},
      {"= last in salt", with_char(hash, 28, '=')},
      {"= first in digest", with_char(hash, 29, '=')},
      {"= last in digest", with_char(hash, 59, '=')},
      {"salt symbol outside the alphabet", with_char(hash, 12, '+')},
      {"salt's last symbol not divisible by 16", with_char(hash, 28, 'P')},
      {"digest's last symbol not divisible by 4", with_char(hash, 59, 'D')},
  };
  // Shows that the unchanged string parses, so each refusal below is due to its one edit.
  ASSERT_TRUE(parse_hash_string(as_bytes(hash)).has_value());
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_hash_string(as_bytes(c.text)).has_value()) << c.rule << ": " << c.text;
    EXPECT_FALSE(verifies("password", c.text)) << c.rule;
  }
}

TEST(DigestEquals, ComparesAllBytes) {
  HashDigest left{};
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Since 37 is odd, no two bytes of the digest are equal, so a comparison that mixes up
    // positions would show.
    left[i] = static_cast<std::uint8_t>(i * 37 + 1);
  }
  EXPECT_TRUE(digest_equals(left, left));
  EXPECT_TRUE(digest_equals(HashDigest{}, HashDigest{}));
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Lowest bit, highest bit, then all bits: a comparison that skips a byte or drops part of the
    // difference would fail here.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      HashDigest right = left;
      right[i] ^= flip;
      EXPECT_FALSE(digest_equals(left, right)) << "byte " << i;
      // Both argument orders, on purpose.
      // NOLINTNEXTLINE(readability-suspicious-call-argument)
      EXPECT_FALSE(digest_equals(right, left)) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::password
