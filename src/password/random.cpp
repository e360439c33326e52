// The per-thread generator. Every draw follows the fast-key-erasure pattern:
// the ChaCha20 keystream of the current key is produced, its first 32 bytes
// become the next key, the rest is handed out, and the keystream buffer is
// wiped. An earlier key therefore never survives a draw, so output already
// handed out cannot be recomputed from a later state. The key is reseeded
// (mixed with fresh kernel bytes) after kReseedIntervalBytes of output and
// after every fork, so a forked child never repeats its parent.
#include "password/random.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "common/fatal.h"
#include "common/platform.h"
#include "common/secure_wipe.h"
#include "password/byte_order.h"

namespace bcrypt_native::password {
namespace {

constexpr std::size_t kStateWords = 16;
constexpr std::size_t kDoubleRounds = 10;
constexpr std::size_t kDrawBlocks = 8;
constexpr std::size_t kDrawStreamBytes = kDrawBlocks * kChaChaBlockBytes;
// The largest slice handed out by one draw, after the next key is taken.
constexpr std::size_t kMaxDrawBytes = kDrawStreamBytes - kChaChaKeyBytes;

using ChaChaState = std::array<std::uint32_t, kStateWords>;

void quarter_round(ChaChaState& x, std::size_t a, std::size_t b, std::size_t c,
                   std::size_t d) noexcept {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

// Little-endian word `index` of a byte array.
template <std::size_t kBytes>
std::uint32_t word_at(const std::array<std::uint8_t, kBytes>& bytes, std::size_t index) noexcept {
  return load_little_endian(std::span(bytes).subspan(4 * index).template first<4>());
}

// The 20 rounds on a copy whose address never escapes, so the optimiser can
// keep it in registers; only the caller's input block needs wiping.
[[gnu::always_inline]] inline ChaChaState chacha20_rounds(ChaChaState x) noexcept {
  for (std::size_t round = 0; round < kDoubleRounds; ++round) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  return x;
}

struct ThreadGenerator {
  std::array<std::uint8_t, kChaChaKeyBytes> key{};
  std::uint64_t output_since_seed = 0;
  std::uint64_t seed_count = 0;
  std::uint64_t seeded_in_fork_generation = 0;

  ThreadGenerator() noexcept = default;
  ThreadGenerator(const ThreadGenerator&) = delete;
  ThreadGenerator& operator=(const ThreadGenerator&) = delete;
  ~ThreadGenerator() { secure_wipe(key); }
};

thread_local ThreadGenerator generator;

[[noreturn]] void seeding_failed(bool first_seed, int error) noexcept {
  std::array<char, 128> error_text{};
  const char* reason = os_error_text(error, error_text.data(), error_text.size());
  std::array<char, 256> message{};
  const int length = std::snprintf(message.data(), message.size(),
                                   "the thread's random generator could not be %s: %s (errno %d)",
                                   first_seed ? "initialised" : "re-seeded", reason, error);
  fatal({message.data(), static_cast<std::size_t>(std::max(length, 0))});
}

// Mixes 32 kernel bytes into the key: the first seed, or a reseed when due.
void seed_if_due(ThreadGenerator& state) noexcept {
  const std::uint64_t generation = fork_generation();
  const bool first_seed = state.seed_count == 0;
  if (!first_seed && state.output_since_seed < kReseedIntervalBytes &&
      state.seeded_in_fork_generation == generation) {
    return;
  }
  std::array<std::uint8_t, kChaChaKeyBytes> fresh{};
  const int error = os_random(fresh.data(), fresh.size());
  if (error != 0) {
    seeding_failed(first_seed, error);
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    state.key[i] ^= fresh[i];
  }
  secure_wipe(fresh);
  state.output_since_seed = 0;
  state.seeded_in_fork_generation = generation;
  ++state.seed_count;
}

// One fast-key-erasure step; out.size() is at most kMaxDrawBytes.
void draw(ThreadGenerator& state, std::span<std::uint8_t> out) noexcept {
  static constexpr std::array<std::uint8_t, kChaChaNonceBytes> kNonce{};
  std::array<std::uint8_t, kDrawStreamBytes> stream{};
  std::array<std::uint8_t, kChaChaBlockBytes> block{};
  const std::size_t blocks =
      (kChaChaKeyBytes + out.size() + kChaChaBlockBytes - 1) / kChaChaBlockBytes;
  for (std::size_t i = 0; i < blocks; ++i) {
    chacha20_block(state.key, static_cast<std::uint32_t>(i), kNonce, block);
    std::copy(block.begin(), block.end(), stream.begin() + i * kChaChaBlockBytes);
  }
  std::copy_n(stream.begin(), kChaChaKeyBytes, state.key.begin());
  std::copy_n(stream.begin() + kChaChaKeyBytes, out.size(), out.begin());
  secure_wipe(block);
  secure_wipe(stream);
  state.output_since_seed += out.size();
}

}  // namespace

void chacha20_block(const std::array<std::uint8_t, kChaChaKeyBytes>& key, std::uint32_t counter,
                    const std::array<std::uint8_t, kChaChaNonceBytes>& nonce,
                    std::array<std::uint8_t, kChaChaBlockBytes>& out) noexcept {
  // "expand 32-byte k", the key, the block counter and the nonce.
  ChaChaState input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (std::size_t i = 0; i < 8; ++i) {
    input[4 + i] = word_at(key, i);
  }
  input[12] = counter;
  for (std::size_t i = 0; i < 3; ++i) {
    input[13 + i] = word_at(nonce, i);
  }
  const ChaChaState mixed = chacha20_rounds(input);
  for (std::size_t i = 0; i < kStateWords; ++i) {
    store_little_endian(mixed[i] + input[i], std::span(out).subspan(4 * i).first<4>());
  }
  secure_wipe(input);
}

void random_bytes(std::span<std::uint8_t> out) noexcept {
  ThreadGenerator& state = generator;
  while (!out.empty()) {
    seed_if_due(state);
    const std::size_t slice = std::min(out.size(), kMaxDrawBytes);
    draw(state, out.first(slice));
    out = out.subspan(slice);
  }
}

std::uint64_t random_seed_count() noexcept { return generator.seed_count; }

}  // namespace bcrypt_native::password
