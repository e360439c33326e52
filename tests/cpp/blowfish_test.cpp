// The Blowfish steps: the tables computed from pi, the cyclic key stream, and
// the cipher itself against the published ECB known-answer vectors, run on
// every implementation built in.
#include "password/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>

#include "password/blowfish_implementation.h"
#include "password/cpu_features.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::ByteVector;
using testing::from_hex;

// The P-array and then the four S-boxes take consecutive 32-bit words of pi's fraction. Checking
// the start of each table and the last word of all shows up a computation that slips by a word or
// loses precision towards the end.
TEST(BlowfishTables, StartWithTheHexDigitsOfPi) {
  EXPECT_EQ(kInitialPArray[0], 0x243F6A88U);
  EXPECT_EQ(kInitialPArray[1], 0x85A308D3U);
  EXPECT_EQ(kInitialPArray[17], 0x8979FB1BU);
  EXPECT_EQ(kInitialSBoxes[0][0], 0xD1310BA6U);
  EXPECT_EQ(kInitialSBoxes[0][1], 0x98DFB5ACU);
  EXPECT_EQ(kInitialSBoxes[1][0], 0x4B7A70E9U);
  EXPECT_EQ(kInitialSBoxes[2][0], 0xE93D5A68U);
  EXPECT_EQ(kInitialSBoxes[3][0], 0x3A39CE37U);
  EXPECT_EQ(kInitialSBoxes[3][255], 0x3AC372E6U);
}

TEST(BlowfishState, InitStateCopiesTheInitialTables) {
  BlowfishState state{};
  init_state(state);
  EXPECT_EQ(state.p, kInitialPArray);
  EXPECT_EQ(state.s, kInitialSBoxes);
}

TEST(BlowfishKeyStream, ReadsBigEndianWordsAndWrapsAroundByByte) {
  const ByteVector key = {0x01, 0x02, 0x03};
  // The position is a byte index into the key, kept by the caller and moved on by four modulo the
  // key length. With three bytes it goes 0, 1, 2, 0, so the fourth word would repeat the first.
  std::size_t position = 0;
  EXPECT_EQ(next_stream_word(key, position), 0x01020301U);
  EXPECT_EQ(position, 1U);
  EXPECT_EQ(next_stream_word(key, position), 0x02030102U);
  EXPECT_EQ(next_stream_word(key, position), 0x03010203U);
  EXPECT_EQ(position, 0U);
}

TEST(BlowfishKeyStream, KeyWordsRestartTheStreamAndCycleIt) {
  const ByteVector key = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // No position is passed in, so the words begin at the key's first byte on each call. Here word 0
  // is AABBCCDD and word 1 is EEAABBCC, wrapping in mid-word.
  const KeyWords words = key_stream_words(key);
  std::size_t position = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i], next_stream_word(key, position)) << "word " << i;
  }
  const ByteVector one_byte = {0x5A};
  for (std::uint32_t word : key_stream_words(one_byte)) {
    EXPECT_EQ(word, 0x5A5A5A5AU);
  }
}

TEST(BlowfishKeyStream, SaltWordsAreTheFourBigEndianWords) {
  const ByteVector salt = from_hex("00112233445566778899aabbccddeeff");
  // A span of fixed extent must be built from exactly that many elements, or the behavior is
  // undefined; the 32 hex digits above give the 16 bytes.
  const SaltWords words = salt_words(std::span<const std::uint8_t, kSaltBytes>(salt));
  EXPECT_EQ(words, (SaltWords{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF}));
}

// All three are hex strings. The two texts must be 8 bytes, one cipher block, while the key may
// have another length because its stream is cyclic.
struct EcbVector {
  const char* key;
  const char* plaintext;
  const char* ciphertext;
};

// Eric Young's Blowfish ECB test vectors.
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    // A 24-byte key: the stream wraps at the key's own length.
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// Reads the bytes as one big-endian number, so the first four become the left half of the block.
// More than eight bytes would push the first ones out at the top.
std::uint64_t block_from_hex(const char* hex) {
  std::uint64_t block = 0;
  for (std::uint8_t byte : from_hex(hex)) {
    block = block << 8 | byte;
  }
  return block;
}

// The classic Blowfish key schedule is ExpandKey with a zero salt on the initial state.
std::uint64_t encrypt_block(const BlowfishImplementation& blowfish, const EcbVector& vector) {
  BlowfishState state{};
  init_state(state);
  blowfish.expand_state_zero_salt(state, key_stream_words(from_hex(vector.key)));
  const std::uint64_t plaintext = block_from_hex(vector.plaintext);
  auto left = static_cast<std::uint32_t>(plaintext >> 32);
  auto right = static_cast<std::uint32_t>(plaintext);
  // Both halves are passed as variables because encipher replaces them with the encrypted ones.
  blowfish.encipher(state, left, right);
  // The left half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return std::uint64_t{left} << 32 | right;
}

}  // namespace

// Names the implementation in test output instead of its address.
void PrintTo(const BlowfishImplementation* implementation, std::ostream* out) {
  *out << implementation->name;
}

namespace {

// Every implementation built in; the ones this CPU cannot run are skipped.
class BlowfishImplementations : public ::testing::TestWithParam<const BlowfishImplementation*> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so no instruction that this CPU
    // lacks is executed.
    if (!blowfish_supported(*GetParam())) {
      GTEST_SKIP() << GetParam()->name << " needs CPU features this machine lacks";
    }
  }
};

TEST_P(BlowfishImplementations, MatchEcbKnownAnswers) {
  for (const EcbVector& vector : kEcbVectors) {
    EXPECT_EQ(encrypt_block(*GetParam(), vector), block_from_hex(vector.ciphertext))
        << "key " << vector.key << " plaintext " << vector.plaintext;
  }
}

// The known answers above go through the zero-salt expansion alone. This ties the salted one to it
// by comparing every word of both tables. The key has nine bytes, so its stream wraps inside a
// word.
TEST_P(BlowfishImplementations, ZeroSaltExpansionEqualsExpansionWithAllZeroSalt) {
  const KeyWords key = key_stream_words(from_hex("00ff10203040506070"));
  BlowfishState with_zero_salt{};
  BlowfishState without_salt{};
  init_state(with_zero_salt);
  init_state(without_salt);
  GetParam()->expand_state(with_zero_salt, SaltWords{}, key);
  GetParam()->expand_state_zero_salt(without_salt, key);
  EXPECT_EQ(with_zero_salt.p, without_salt.p);
  EXPECT_EQ(with_zero_salt.s, without_salt.s);
}

TEST_P(BlowfishImplementations, SaltChangesTheExpandedState) {
  const KeyWords key = key_stream_words(from_hex("0011223344"));
  BlowfishState salted{};
  BlowfishState unsalted{};
  init_state(salted);
  init_state(unsalted);
  GetParam()->expand_state(salted, SaltWords{0, 0, 0, 1}, key);
  GetParam()->expand_state_zero_salt(unsalted, key);
  // The first pair sees only salt words 0 and 1, which are zero; word 3 then
  // reaches P[2] and everything after it.
  EXPECT_EQ(salted.p[0], unsalted.p[0]);
  // The expansion overwrites P in pairs, each the encryption of the previous pair mixed with two
  // salt words, alternating between words 0 and 1 and words 2 and 3.
  EXPECT_EQ(salted.p[1], unsalted.p[1]);
  EXPECT_NE(salted.p[2], unsalted.p[2]);
  // This is the last word the expansion writes, so the difference has been carried through the
  // whole chain.
  EXPECT_NE(salted.s[3][255], unsalted.s[3][255]);
}

INSTANTIATE_TEST_SUITE_P(Every, BlowfishImplementations,
                         ::testing::ValuesIn(blowfish_implementations()),
                         [](const ::testing::TestParamInfo<const BlowfishImplementation*>& info) {
                           // GoogleTest builds the test's name from this, so implementation names
                           // must be unique and hold only letters, digits and underscores.
                           return std::string(info.param->name);
                         });

// The list is in order of preference, as the first supported entry is the one chosen. The portable
// one requires no features and so ends every search; an entry placed behind it would never be
// picked.
TEST(BlowfishImplementation, PortableIsBuiltLastAndRunsAnywhere) {
  const auto implementations = blowfish_implementations();
  ASSERT_FALSE(implementations.empty());
  EXPECT_EQ(implementations.back(), &portable_blowfish());
  EXPECT_EQ(portable_blowfish().name, "portable");
  EXPECT_EQ(portable_blowfish().required_features, 0U);
  EXPECT_TRUE(blowfish_supported(portable_blowfish()));
}

TEST(BlowfishImplementation, TheFirstSupportedOneIsActiveFromTheStart) {
  const BlowfishImplementation* first_supported = nullptr;
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    // The null check keeps the first match; later supported entries must not replace it.
    if (first_supported == nullptr && blowfish_supported(*blowfish)) {
      first_supported = blowfish;
    }
  }
  ASSERT_NE(first_supported, nullptr);
  EXPECT_EQ(&best_blowfish(), first_supported);
  EXPECT_EQ(&active_blowfish(), first_supported) << "active: " << active_blowfish().name;
  std::cout << "[ INFO     ] active Blowfish implementation: " << active_blowfish().name << " ("
            << active_blowfish().description << ")\n";
}

TEST(BlowfishImplementation, SupportFollowsTheProbedCpuFeatures) {
  const std::uint32_t features = probe_cpu_features();
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    // The mask leaves the required bits that the CPU does not have. If 0b11 is required and 0b01
    // probed, 0b10 remains and the implementation is unsupported.
    EXPECT_EQ(blowfish_supported(*blowfish), (blowfish->required_features & ~features) == 0U)
        << blowfish->name;
  }
}

TEST(BlowfishImplementation, ForcingSwitchesOnlyToSupportedOnes) {
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    EXPECT_EQ(force_blowfish_for_testing(*blowfish), blowfish_supported(*blowfish))
        << blowfish->name;
    // A refused switch must leave the active one as it was. That is the best one, set again at the
    // end of each round and itself supported, so an unsupported entry cannot compare equal here.
    EXPECT_EQ(&active_blowfish() == blowfish, blowfish_supported(*blowfish)) << blowfish->name;
    ASSERT_TRUE(force_blowfish_for_testing(best_blowfish()));
  }
  BlowfishImplementation needs_everything = portable_blowfish();
  // With every bit required, the copy is refused on any CPU whose probe leaves at least one bit
  // clear. This gives a refusal to check even on a machine that supports all the built-in
  // implementations.
  needs_everything.required_features = ~0U;
  EXPECT_FALSE(blowfish_supported(needs_everything));
  EXPECT_FALSE(force_blowfish_for_testing(needs_everything));
  EXPECT_EQ(&active_blowfish(), &best_blowfish());
}

}  // namespace
}  // namespace bcrypt_native::password
