/*
 * Checks the bcrypt base64 codec from both sides: how many symbols a byte count takes, which
 * symbols come out, and which texts the decoder turns down. The encoding helper sizes its text
 * with encoded_length before the encoder fills it, and the decoding helper reports only whether a
 * text is accepted for a given byte count. The decoder is held to one strict form: no padding, the
 * exact length, and zeros in the spare bits of the last symbol. The last test feeds encoder output
 * back through the decoder.
 */
#include "password/bcrypt_base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::ByteVector;
using testing::from_hex;

constexpr std::string_view kAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string encode(const ByteVector& bytes, Padding padding) {
  std::string text(encoded_length(bytes.size(), padding), '\0');
  encode_bcrypt_base64(bytes, padding, text);
  return text;
}

// The size of `out` tells the decoder how many bytes to expect, and so the one text length it may
// accept; the decoded bytes are dropped.
bool decodes(std::string_view text, std::size_t byte_count) {
  ByteVector out(byte_count);
  return decode_bcrypt_base64(text, out);
}

TEST(BcryptBase64, EncodedLengths) {
  struct Case {
    std::size_t bytes, unpadded, padded;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 2, 4}, Case{2, 3, 4}, Case{3, 4, 4}, Case{4, 6, 8},
                        Case{16, 22, 24}, Case{23, 31, 32}, Case{48, 64, 64}}) {
    EXPECT_EQ(encoded_length(c.bytes, Padding::kUnpadded), c.unpadded) << c.bytes;
    EXPECT_EQ(encoded_length(c.bytes, Padding::kPadded), c.padded) << c.bytes;
  }
}

TEST(BcryptBase64, EncodesBigEndianGroupsWithTheBcryptAlphabet) {
  struct Case {
    const char* hex;
    const char* unpadded;
    const char* padded;
  };
  // One byte ff splits into 111111 and 11|0000, the values 63 and 48, hence "9u"; the missing low
  // bits are filled with zeros.
  for (const Case& c : {
           Case{"", "", ""},
           Case{"00", "..", "..=="},
           Case{"ff", "9u", "9u=="},
           Case{"ffff", "996", "996="},
           Case{"ffffff", "9999", "9999"},
           Case{"000000", "....", "...."},
           Case{"04", "/.", "/.=="},  // 000001|00: the low symbol carries the top bits
           Case{"ffffffffffffffffffffffffffffffff", "999999999999999999999u",
                "999999999999999999999u=="},
       }) {
    EXPECT_EQ(encode(from_hex(c.hex), Padding::kUnpadded), c.unpadded) << c.hex;
    EXPECT_EQ(encode(from_hex(c.hex), Padding::kPadded), c.padded) << c.hex;
  }
}

TEST(BcryptBase64, EverySymbolDecodesToItsValue) {
  // 64 symbols are 48 bytes: the alphabet itself decodes to the values 0..63
  // packed six bits at a time.
  ByteVector bytes(48);
  ASSERT_TRUE(decode_bcrypt_base64(kAlphabet, bytes));
  for (std::size_t value = 0; value < 64; ++value) {
    const std::size_t bit = value * 6;
    // A symbol can straddle two bytes, so it is cut from a 16-bit window. Value 1 starts at bit 6:
    // the shift of 4 leaves the low two bits of byte 0 and the top four of byte 1. Value 63 starts
    // in byte 47, the last, where 0 stands in for the byte after it.
    const unsigned pair = bytes[bit / 8] << 8 | (bit / 8 + 1 < 48 ? bytes[bit / 8 + 1] : 0);
    EXPECT_EQ((pair >> (10 - bit % 8)) & 0x3F, value) << kAlphabet[value];
  }
  EXPECT_EQ(encode(bytes, Padding::kUnpadded), kAlphabet);
}

TEST(BcryptBase64, RefusesEveryByteOutsideTheAlphabetInEveryPosition) {
  const std::string valid = "abcdefghijklmnopqrstuu";  // last symbol 'u' = 48
  ASSERT_TRUE(decodes(valid, 16));
  for (int byte = 0; byte < 256; ++byte) {
    const bool in_alphabet = kAlphabet.find(static_cast<char>(byte)) != std::string_view::npos;
    for (std::size_t position : {std::size_t{0}, std::size_t{10}, valid.size() - 1}) {
      std::string text = valid;
      text[position] = static_cast<char>(byte);
      // Symbols of the alphabet are passed over because the last position may refuse them for
      // another reason: 'v' is 49, which sets a spare bit.
      if (!in_alphabet) {
        EXPECT_FALSE(decodes(text, 16)) << "byte " << byte << " at " << position;
      }
    }
  }
}

TEST(BcryptBase64, RefusesPaddingAnywhere) {
  const std::string valid = "abcdefghijklmnopqrstuu";
  for (std::size_t position = 0; position < valid.size(); ++position) {
    std::string text = valid;
    text[position] = '=';
    EXPECT_FALSE(decodes(text, 16)) << position;
  }
  EXPECT_FALSE(decodes(valid + "==", 16));
  EXPECT_FALSE(decodes("9u==", 1));
  EXPECT_FALSE(decodes("999=", 2));
}

TEST(BcryptBase64, RefusesNonZeroTrailingBits) {
  // The last of 22 symbols carries 2 data bits and 4 spare bits; the last of
  // 31 symbols 4 data bits and 2 spare bits.
  for (std::size_t value = 0; value < 64; ++value) {
    const std::string salt = std::string(21, 'a') + kAlphabet[value];
    const std::string digest = std::string(30, 'a') + kAlphabet[value];
    // 21 symbols hold 126 of the 128 bits, so the last gives its top two: 16 (010000) passes, 17
    // (010001) does not. For 23 bytes, 30 symbols hold 180 of 184 bits, leaving two spare.
    EXPECT_EQ(decodes(salt, 16), value % 16 == 0) << kAlphabet[value];
    EXPECT_EQ(decodes(digest, 23), value % 4 == 0) << kAlphabet[value];
  }
  EXPECT_FALSE(decodes("9/", 1));
  EXPECT_TRUE(decodes("9u", 1));
}

TEST(BcryptBase64, RefusesWrongLengths) {
  // Dots decode to zero bits, so only the length can be the cause of a refusal here.
  for (std::size_t length : {0, 1, 20, 21, 23, 24, 31}) {
    EXPECT_FALSE(decodes(std::string(length, '.'), 16)) << length;
  }
  EXPECT_TRUE(decodes(std::string(22, '.'), 16));
  EXPECT_FALSE(decodes(std::string(30, '.'), 23));
  EXPECT_FALSE(decodes(std::string(32, '.'), 23));
  EXPECT_TRUE(decodes("", 0));
  EXPECT_FALSE(decodes(".", 0));
}

TEST(BcryptBase64, RoundTripsEveryLength) {
  std::mt19937 random(20240601);
  for (std::size_t length = 0; length <= 64; ++length) {
    ByteVector bytes(length);
    for (std::uint8_t& byte : bytes) {
      byte = static_cast<std::uint8_t>(random());
    }
    const std::string unpadded = encode(bytes, Padding::kUnpadded);
    const std::string padded = encode(bytes, Padding::kPadded);
    EXPECT_EQ(padded.substr(0, unpadded.size()), unpadded);
    // Without padding the search starts at the end of the text and also yields npos, so lengths
    // divisible by 3 pass too.
    EXPECT_EQ(padded.find_first_not_of('=', unpadded.size()), std::string::npos);
    EXPECT_EQ(padded.size() % 4, 0U);
    ByteVector decoded(length);
    ASSERT_TRUE(decode_bcrypt_base64(unpadded, decoded)) << length;
    EXPECT_EQ(decoded, bytes) << length;
  }
}

}  // namespace
}  // namespace bcrypt_native::password
