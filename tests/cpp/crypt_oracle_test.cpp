// Cross-checks hash strings against the system's libxcrypt, another
// implementation of the same scheme, on random passwords.
#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "password/bcrypt_base64.h"
#include "password/blowfish_implementation.h"
#include "password/digest_lanes.h"
#include "password/hashing.h"
#include "reference_vectors.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::as_bytes;
using testing::kOutsideReferenceVectors;
using testing::load_reference_vectors;
using testing::ReferenceVector;

std::string salt_symbols(const SaltBytes& salt) {
  std::string symbols(encoded_length(kSaltBytes, Padding::kUnpadded), '\0');
  encode_bcrypt_base64(salt, Padding::kUnpadded, symbols);
  return symbols;
}

// C strings end at the first zero byte, so the passwords hold none.
std::string random_password(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(0, 100);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string password(length(random), '\0');
  for (char& c : password) {
    c = static_cast<char>(byte(random));
  }
  return password;
}

// Hashes through compute_hash_string, as the module does, with each
// implementation this CPU supports made the active one in turn.
TEST(CryptOracle, EverySupportedImplementationMatchesLibxcryptOnRandomPasswords) {
  auto data = std::make_unique<crypt_data>();
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    if (!force_blowfish_for_testing(*blowfish)) {
      continue;  // this CPU cannot run it
    }
    std::mt19937 random(72);
    for (int i = 0; i < 300; ++i) {
      const std::string password = random_password(random);
      SaltBytes salt{};
      for (std::uint8_t& byte : salt) {
        byte = static_cast<std::uint8_t>(random());
      }
      const std::uint32_t cost = i % 2 == 0 ? 4 : 5;
      const std::string setting = (cost == 4 ? "$2b$04$" : "$2b$05$") + salt_symbols(salt);
      const char* expected = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(*data));
      ASSERT_NE(expected, nullptr) << setting;
      const auto hash = compute_hash_string(as_bytes(password), cost, salt);
      ASSERT_TRUE(hash.ok());
      EXPECT_EQ(hash.value().view(), expected)
          << blowfish->name << ", password of " << password.size() << " bytes";
    }
  }
  ASSERT_TRUE(force_blowfish_for_testing(best_blowfish()));
}

// The table of implementations and lane counts: random passwords of costs 4
// and 5 computed in lanes of each count (the last lane of a cost short where
// the count does not divide them), every lane's digest against the digest
// symbols of libxcrypt's hash string for the same password and salt.
TEST(CryptOracle, EveryLaneOfEveryCountAndImplementationMatchesLibxcrypt) {
  struct Case {
    std::string password;
    SaltBytes salt;
    std::string expected_digest;
  };
  auto data = std::make_unique<crypt_data>();
  std::mt19937 random(29);
  std::map<std::uint32_t, std::vector<Case>> by_cost;
  for (int i = 0; i < 2 * static_cast<int>(kMaxLanes) + 2; ++i) {
    Case c{.password = random_password(random), .salt = {}, .expected_digest = {}};
    for (std::uint8_t& byte : c.salt) {
      byte = static_cast<std::uint8_t>(random());
    }
    const std::uint32_t cost = i % 2 == 0 ? 4 : 5;
    const std::string setting = (cost == 4 ? "$2b$04$" : "$2b$05$") + salt_symbols(c.salt);
    const char* hash = crypt_rn(c.password.c_str(), setting.c_str(), data.get(), sizeof(*data));
    ASSERT_NE(hash, nullptr) << setting;
    c.expected_digest = std::string(hash).substr(setting.size());
    by_cost[cost].push_back(std::move(c));
  }
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    if (!blowfish_supported(*blowfish)) {
      continue;  // this CPU cannot run it
    }
    for (std::size_t lanes = 1; lanes <= kMaxLanes; ++lanes) {
      for (const auto& [cost, cases] : by_cost) {
        for (std::size_t first = 0; first < cases.size(); first += lanes) {
          const std::size_t count = std::min(lanes, cases.size() - first);
          std::vector<DigestRequest> requests;
          for (std::size_t i = first; i < first + count; ++i) {
            requests.push_back({.password = as_bytes(cases[i].password), .salt = cases[i].salt});
          }
          std::vector<HashDigest> digests(count);
          bcrypt_digest_lanes_with(*blowfish, requests, CheckedCost::check(cost).value(), digests);
          for (std::size_t i = 0; i < count; ++i) {
            std::string symbols(encoded_length(kDigestBytes, Padding::kUnpadded), '\0');
            encode_bcrypt_base64(digests[i], Padding::kUnpadded, symbols);
            EXPECT_EQ(symbols, cases[first + i].expected_digest)
                << blowfish->name << ", " << lanes << " lanes, lane " << i << " of " << count
                << ", cost " << cost;
          }
        }
      }
    }
  }
}

// The hash string that libxcrypt makes for a vector's password, cost and salt.
std::string libxcrypt_hash(const ReferenceVector& vector, crypt_data& data) {
  std::array<char, 8> prefix{};
  std::snprintf(prefix.data(), prefix.size(), "$2b$%02u$", static_cast<unsigned>(vector.cost));
  const std::string password(vector.password.begin(), vector.password.end());
  const std::string setting = prefix.data() + salt_symbols(vector.salt);
  const char* hash = crypt_rn(password.c_str(), setting.c_str(), &data, sizeof(data));
  return hash == nullptr ? std::string() : std::string(hash);
}

// The repository's vectors and an outside copy of the same kind (when one
// sits beside the repository): libxcrypt and the module agree on every case
// of both, and the two files hold the same number of cases.
TEST(CryptOracle, RepositoryVectorsAndTheOutsideCopyAgreeWithLibxcrypt) {
  if (!std::filesystem::exists(kOutsideReferenceVectors)) {
    GTEST_SKIP() << "no outside copy at " << kOutsideReferenceVectors;
  }
  const std::vector<ReferenceVector> ours = load_reference_vectors();
  const std::vector<ReferenceVector> outside = load_reference_vectors(kOutsideReferenceVectors);
  EXPECT_EQ(ours.size(), outside.size());
  auto data = std::make_unique<crypt_data>();
  for (const auto* vectors : {&ours, &outside}) {
    for (const ReferenceVector& vector : *vectors) {
      EXPECT_EQ(libxcrypt_hash(vector, *data), vector.hash) << "line " << vector.line;
      const auto hash = compute_hash_string(vector.password, vector.cost, vector.salt);
      ASSERT_TRUE(hash.ok());
      EXPECT_EQ(hash.value().view(), vector.hash) << "line " << vector.line;
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::password
