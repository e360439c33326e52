/*
 * Fills the state's starting tables and turns key and salt bytes into fixed word arrays, both
 * through one cyclic big-endian reader.
 */
#include "password/blowfish.h"

#include "common/fatal.h"
#include "password/byte_order.h"

namespace bcrypt_native::password {
namespace {

template <std::size_t kWords>
std::array<std::uint32_t, kWords> first_stream_words(
    std::span<const std::uint8_t> stream) noexcept {
  std::array<std::uint32_t, kWords> words{};
  // Carried from word to word: key bytes 1, 2, 3 give 01020301, 02030102, 03010203, then repeat.
  // The 16-byte salt fills its four words exactly once.
  std::size_t position = 0;
  for (std::uint32_t& word : words) {
    word = next_stream_word(stream, position);
  }
  return words;
}

}  // namespace

void init_state(BlowfishState& state) noexcept {
  state.p = kInitialPArray;
  state.s = kInitialSBoxes;
}

std::uint32_t next_stream_word(std::span<const std::uint8_t> stream,
                               std::size_t& position) noexcept {
  // Must precede the loop, which would read stream[0] even from an empty stream.
  check(!stream.empty(), "a Blowfish key stream needs at least one byte");
  std::array<std::uint8_t, 4> bytes{};
  for (std::uint8_t& byte : bytes) {
    byte = stream[position];
    position = position + 1 == stream.size() ? 0 : position + 1;
  }
  return load_big_endian(bytes);
}

KeyWords key_stream_words(std::span<const std::uint8_t> key) noexcept {
  return first_stream_words<kPArrayWords>(key);
}

SaltWords salt_words(std::span<const std::uint8_t, kSaltBytes> salt) noexcept {
  return first_stream_words<kSaltWords>(salt);
}

}  // namespace bcrypt_native::password
