// bcrypt_digest follows the outline in hashing.h step by step:
//   1. check the cost; build the key (password || 0x00, cut to 72 bytes)
//   2. EksBlowfishSetup: initial tables, ExpandKey(state, salt, key), then
//      2^cost times ExpandKey(state, 0, key) and ExpandKey(state, 0, salt)
//   3. encrypt "OrpheanBeholderScryDoubt" 64 times in ECB mode
//   4. keep the first 23 of the 24 big-endian output bytes
// Every secret it made (key buffer, key words, cipher state, output) is wiped
// before it returns.
#include "password/hashing.h"

#include <algorithm>

#include "common/fatal.h"
#include "common/secure_wipe.h"
#include "password/bcrypt_base64.h"
#include "password/blowfish.h"
#include "password/blowfish_implementation.h"
#include "password/byte_order.h"
#include "password/decimal_text.h"
#include "password/random.h"
#include "password/string_prefix.h"

namespace bcrypt_native::password {
namespace {

constexpr std::string_view kMagicText = "OrpheanBeholderScryDoubt";
constexpr std::size_t kMagicWords = 6;
constexpr std::size_t kMagicEncryptions = 64;
constexpr std::size_t kBcryptOutputBytes = 4 * kMagicWords;

using MagicWords = std::array<std::uint32_t, kMagicWords>;
using BcryptOutput = std::array<std::uint8_t, kBcryptOutputBytes>;

constexpr MagicWords kMagicTextWords = [] {
  MagicWords words{};
  for (std::size_t i = 0; i < kMagicWords; ++i) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(kMagicText[4 * i]),
                                               static_cast<std::uint8_t>(kMagicText[4 * i + 1]),
                                               static_cast<std::uint8_t>(kMagicText[4 * i + 2]),
                                               static_cast<std::uint8_t>(kMagicText[4 * i + 3])};
    words[i] = load_big_endian(bytes);
  }
  return words;
}();

BcryptOutput encrypt_magic_text(const BlowfishImplementation& blowfish,
                                const BlowfishState& state) noexcept {
  MagicWords text = kMagicTextWords;
  for (std::size_t round = 0; round < kMagicEncryptions; ++round) {
    for (std::size_t i = 0; i < kMagicWords; i += 2) {
      blowfish.encipher(state, text[i], text[i + 1]);
    }
  }
  BcryptOutput output{};
  for (std::size_t i = 0; i < kMagicWords; ++i) {
    store_big_endian(text[i], std::span(output).subspan(4 * i).first<4>());
  }
  secure_wipe(text);
  return output;
}

}  // namespace

Result<HashDigest, CostOutOfRange> bcrypt_digest_with(const BlowfishImplementation& blowfish,
                                                      Bytes password, std::uint32_t cost,
                                                      const SaltBytes& salt) noexcept {
  // 1. Nothing is computed for a cost out of range.
  if (cost < kMinCost || cost > kMaxCost) {
    return CostOutOfRange{cost};
  }
  std::array<std::uint8_t, kMaxKeyBytes> key_buffer{};
  const std::size_t copied = std::min(password.size(), kMaxKeyBytes);
  std::copy_n(password.begin(), copied, key_buffer.begin());
  const std::size_t key_length = std::min(copied + 1, kMaxKeyBytes);
  KeyWords key = key_stream_words(std::span(key_buffer).first(key_length));
  KeyWords salt_as_key = key_stream_words(salt);
  const SaltWords salt_stream = salt_words(salt);

  // 2. EksBlowfishSetup(cost, salt, key).
  BlowfishState state;
  init_state(state);
  blowfish.expand_state(state, salt_stream, key);
  const std::uint64_t rounds = std::uint64_t{1} << cost;
  for (std::uint64_t round = 0; round < rounds; ++round) {
    blowfish.expand_state_zero_salt(state, key);
    blowfish.expand_state_zero_salt(state, salt_as_key);
  }

  // 3. and 4.
  BcryptOutput output = encrypt_magic_text(blowfish, state);
  HashDigest digest{};
  std::copy_n(output.begin(), kDigestBytes, digest.begin());

  secure_wipe(key_buffer);
  secure_wipe(key);
  secure_wipe(salt_as_key);
  secure_wipe(&state, sizeof(state));
  secure_wipe(output);
  return digest;
}

Result<HashDigest, CostOutOfRange> bcrypt_digest(Bytes password, std::uint32_t cost,
                                                 const SaltBytes& salt) noexcept {
  return bcrypt_digest_with(active_blowfish(), password, cost, salt);
}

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
  check(cost < 100, "a hash string's cost field holds two digits");
  HashString hash;
  std::span<char> out(hash.text);
  std::size_t length = write_string_prefix(version, cost, out);
  encode_bcrypt_base64(salt, Padding::kUnpadded, out.subspan(length));
  length += encoded_length(kSaltBytes, Padding::kUnpadded);
  encode_bcrypt_base64(digest, Padding::kUnpadded, out.subspan(length));
  return hash;
}

Result<HashString, CostOutOfRange> compute_hash_string(Bytes password, std::uint32_t cost,
                                                       const SaltBytes& salt) noexcept {
  Result<HashDigest, CostOutOfRange> digest = bcrypt_digest(password, cost, salt);
  if (!digest) {
    return digest.error();
  }
  HashString hash = format_hash_string(BcryptVersion::k2b, cost, salt, digest.value());
  secure_wipe(digest.value());
  return hash;
}

SaltBytes fresh_salt() noexcept {
  SaltBytes salt{};
  random_bytes(salt);
  return salt;
}

SaltBytes salt_from_bytes(Bytes bytes) noexcept {
  SaltBytes salt{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSaltBytes), salt.begin());
  return salt;
}

}  // namespace bcrypt_native::password
