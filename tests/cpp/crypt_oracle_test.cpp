// Cross-checks hash strings against the system's libxcrypt, another
// implementation of the same scheme, on random passwords.
#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "password/bcrypt_base64.h"
#include "password/blowfish_implementation.h"
#include "password/hashing.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::as_bytes;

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

}  // namespace
}  // namespace bcrypt_native::password
