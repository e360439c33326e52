// Each lane follows the outline in hashing.h step by step:
//   1. build the key (password || 0x00, cut to 72 bytes) and the salt words
//   2. EksBlowfishSetup: initial tables, ExpandKey(state, salt, key), then
//      2^cost times ExpandKey(state, 0, key) and ExpandKey(state, 0, salt),
//      the lanes' rounds interleaved by the implementation's eks_start and
//      eks_rounds, in stretches between which a lane can be dropped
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

DigestLaneRun::DigestLaneRun(const BlowfishImplementation& blowfish,
                             std::span<const DigestRequest> requests, CheckedCost cost) noexcept
    : blowfish_(blowfish),
      requests_(requests.size()),
      rounds_left_(std::uint64_t{1} << cost.value()) {
  check(!requests.empty() && requests.size() <= kMaxLanes,
        "a digest run takes 1 to kMaxLanes requests");
  // States left uninitialised: eks_start fills every used one from the tables.
  lanes_.count = requests.size();
  for (std::size_t lane = 0; lane < lanes_.count; ++lane) {
    load_lane_input(requests[lane], lanes_.inputs[lane]);
    request_of_[lane] = lane;
    kept_[lane] = true;
  }
  blowfish_.eks_start(lanes_);
}

DigestLaneRun::~DigestLaneRun() {
  secure_wipe(lanes_.states.data(), lanes_.count * sizeof(BlowfishState));
  secure_wipe(lanes_.inputs.data(), lanes_.count * sizeof(EksLaneInput));
}

bool DigestLaneRun::advance() noexcept {
  if (rounds_left_ == 0 || lanes_.count == 0) {
    return false;
  }
  const std::uint64_t rounds = std::min(rounds_left_, kRoundsPerStretch);
  blowfish_.eks_rounds(lanes_, rounds);
  rounds_left_ -= rounds;
  return true;
}

// The last lane moves into the dropped one's place, and its old place is wiped.
void DigestLaneRun::drop(std::size_t index) noexcept {
  if (index >= requests_ || !kept_[index]) {
    return;
  }
  kept_[index] = false;
  std::size_t lane = 0;
  while (request_of_[lane] != index) {
    ++lane;
  }
  const std::size_t last = lanes_.count - 1;
  if (lane != last) {
    lanes_.states[lane] = lanes_.states[last];
    lanes_.inputs[lane] = lanes_.inputs[last];
    request_of_[lane] = request_of_[last];
  }
  secure_wipe(&lanes_.states[last], sizeof(BlowfishState));
  secure_wipe(&lanes_.inputs[last], sizeof(EksLaneInput));
  lanes_.count = last;
}

void DigestLaneRun::finish(std::span<HashDigest> digests) noexcept {
  check(digests.size() == requests_, "a digest run writes one digest per request");
  check(rounds_left_ == 0 || lanes_.count == 0, "a digest run finishes after its rounds");
  for (std::size_t lane = 0; lane < lanes_.count; ++lane) {
    encrypt_magic_text(blowfish_, lanes_.states[lane], digests[request_of_[lane]]);
  }
}

void bcrypt_digest_lanes_with(const BlowfishImplementation& blowfish,
                              std::span<const DigestRequest> requests, CheckedCost cost,
                              std::span<HashDigest> digests) noexcept {
  check(digests.size() == requests.size(), "a digest run writes one digest per request");
  DigestLaneRun run(blowfish, requests, cost);
  while (run.advance()) {
  }
  run.finish(digests);
}

void bcrypt_digest_lanes(std::span<const DigestRequest> requests, CheckedCost cost,
                         std::span<HashDigest> digests) noexcept {
  bcrypt_digest_lanes_with(active_blowfish(), requests, cost, digests);
}

}  // namespace bcrypt_native::password
