/*
 * Checks the text form of bcrypt salts: which version names parse, and how version, cost and salt
 * bytes are laid out in one string. Most cases use a fixed salt, so only cost or version varies.
 * The last test computes real hashes from fresh salts to tie the salt string to the hash string's
 * prefix.
 */
#include "password/salt_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::to_bytes;

const SaltBytes kSalt = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33,
                         0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};

TEST(SaltString, ParseVersionAcceptsExactlyTheFourTexts) {
  // An absent version falls back to 2b, while an empty string is refused below.
  EXPECT_EQ(parse_version(std::nullopt).value(), BcryptVersion::k2b);
  EXPECT_EQ(parse_version("2a").value(), BcryptVersion::k2a);
  EXPECT_EQ(parse_version("2b").value(), BcryptVersion::k2b);
  EXPECT_EQ(parse_version("2x").value(), BcryptVersion::k2x);
  EXPECT_EQ(parse_version("2y").value(), BcryptVersion::k2y);
  // The explicit length 3 keeps the trailing NUL in the view; without it the text would be plain
  // "2b", which parses.
  for (std::string_view text :
       std::initializer_list<std::string_view>{"", "2B", "2A", "2b ", " 2b", "$2b", "2", "2bb",
                                               "2c", "1a", std::string_view("2b\0", 3)}) {
    EXPECT_FALSE(parse_version(text).ok()) << "'" << text << "'";
  }
}

TEST(SaltString, WritesCostFilledToTwoDigits) {
  struct Case {
    std::uint32_t cost;
    const char* field;
  };
  for (const Case& c : {Case{0, "00"}, Case{3, "03"}, Case{9, "09"}, Case{12, "12"},
                        Case{100, "100"}, Case{4294967295U, "4294967295"}}) {
    const SaltString salt = format_salt_string(c.cost, BcryptVersion::k2b, kSalt);
    const std::string expected = std::string("$2b$") + c.field + "$";
    EXPECT_EQ(salt.view().substr(0, expected.size()), expected) << c.cost;
    // 27 is "$2b$" (4), the "$" after the cost (1) and 22 salt characters; 2 is the "==" padding.
    // Cost 12 gives 27 + 2 + 2 = 31.
    EXPECT_EQ(salt.view().size(), 27 + std::string_view(c.field).size() + 2) << c.cost;
  }
  EXPECT_EQ(format_salt_string(100, BcryptVersion::k2b, kSalt).view().size(), 32U);
  // The largest 32-bit cost has ten digits, so 27 + 10 + 2 = 39 is the longest salt string.
  EXPECT_EQ(format_salt_string(4294967295U, BcryptVersion::k2b, kSalt).view().size(),
            kMaxSaltStringLength);
}

TEST(SaltString, CarriesThePaddedSaltAfterTheCost) {
  const SaltString salt = format_salt_string(12, BcryptVersion::k2b, SaltBytes{});
  // Zero bits encode as '.', the first character of bcrypt's base64 alphabet.
  EXPECT_EQ(salt.view(), "$2b$12$......................==");
  for (BcryptVersion version : {BcryptVersion::k2a, BcryptVersion::k2x, BcryptVersion::k2y}) {
    const SaltString versioned = format_salt_string(4, version, kSalt);
    EXPECT_EQ(versioned.view().substr(0, 7), "$" + std::string(version_text(version)) + "$04$");
  }
}

TEST(SaltString, SharesItsFirst29CharactersWithTheHashString) {
  for (std::uint32_t cost : {4, 5}) {
    const SaltBytes salt = fresh_salt();
    const SaltString salt_string = format_salt_string(cost, BcryptVersion::k2b, salt);
    const HashString hash = compute_hash_string(to_bytes("pw"), cost, salt).value();
    // Asserted first, since substr(29) throws on a view shorter than 29.
    ASSERT_EQ(salt_string.view().size(), 31U);
    EXPECT_EQ(salt_string.view().substr(0, 29), hash.view().substr(0, 29));
    EXPECT_EQ(salt_string.view().substr(29), "==");
  }
}

}  // namespace
}  // namespace bcrypt_native::password
