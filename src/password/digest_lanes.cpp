// Each lane follows the outline in hashing.h step by step:
//   1. build the key (password || 0x00, cut to 72 bytes) and the salt words
//   2. EksBlowfishSetup: initial tables, ExpandKey(state, salt, key), then
//      2^cost times ExpandKey(state, 0, key) and ExpandKey(state, 0, salt),
//      the lanes' rounds interleaved by the implementation's eks_setup
//   3. encrypt "OrpheanBeholderScryDoubt" 64 times in ECB mode
//   4. keep the first 23 of the 24 big-endian output bytes
// Every secret it made (key buffers, key words, cipher states, output) is
// wiped before it returns.
#include "password/digest_lanes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/fatal.h"
#include "common/secure_wipe.h"
#include "password/blowfish.h"
#include "password/blowfish_implementation.h"
#include "password/byte_order.h"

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

// 1. for one lane.
void load_lane_input(const DigestRequest& request, EksLaneInput& input) noexcept {
  std::array<std::uint8_t, kMaxKeyBytes> key_buffer{};
  const std::size_t copied = std::min(request.password.size(), kMaxKeyBytes);
  std::copy_n(request.password.begin(), copied, key_buffer.begin());
  const std::size_t key_length = std::min(copied + 1, kMaxKeyBytes);
  input.key = key_stream_words(std::span(key_buffer).first(key_length));
  input.salt_key = key_stream_words(request.salt);
  input.salt = salt_words(request.salt);
  secure_wipe(key_buffer);
}

// 3. and 4. for one lane.
void encrypt_magic_text(const BlowfishImplementation& blowfish, const BlowfishState& state,
                        HashDigest& digest) noexcept {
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
  std::copy_n(output.begin(), kDigestBytes, digest.begin());
  secure_wipe(text);
  secure_wipe(output);
}

}  // namespace

void bcrypt_digest_lanes_with(const BlowfishImplementation& blowfish,
                              std::span<const DigestRequest> requests, CheckedCost cost,
                              std::span<HashDigest> digests) noexcept {
  check(!requests.empty() && requests.size() <= kMaxLanes, "a digest run takes 1 to 4 requests");
  check(digests.size() == requests.size(), "a digest run writes one digest per request");
  // Left uninitialised: eks_setup starts every used state from the tables.
  EksLanes lanes;
  lanes.count = requests.size();
  for (std::size_t lane = 0; lane < lanes.count; ++lane) {
    load_lane_input(requests[lane], lanes.inputs[lane]);
  }
  blowfish.eks_setup(lanes, cost.value());
  for (std::size_t lane = 0; lane < lanes.count; ++lane) {
    encrypt_magic_text(blowfish, lanes.states[lane], digests[lane]);
  }
  secure_wipe(lanes.states.data(), lanes.count * sizeof(BlowfishState));
  secure_wipe(lanes.inputs.data(), lanes.count * sizeof(EksLaneInput));
}

void bcrypt_digest_lanes(std::span<const DigestRequest> requests, CheckedCost cost,
                         std::span<HashDigest> digests) noexcept {
  bcrypt_digest_lanes_with(active_blowfish(), requests, cost, digests);
}

}  // namespace bcrypt_native::password
