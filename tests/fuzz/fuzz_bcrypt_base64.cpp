// bcrypt base64 both ways. A text that decodes must re-encode to itself (the
// decoder is strict), and any bytes must survive encode then decode; the
// padded form is the unpadded one followed by "=" up to a multiple of four.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "password/bcrypt_base64.h"

namespace {

using bcrypt_native::password::decode_bcrypt_base64;
using bcrypt_native::password::encode_bcrypt_base64;
using bcrypt_native::password::encoded_length;
using bcrypt_native::password::Padding;

constexpr std::size_t kMaxDecodedBytes = 64;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The first byte picks how many bytes to decode; the rest is the text.
void decoded_text_reencodes_to_itself(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = data[0] % (kMaxDecodedBytes + 1);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> bytes(count);
  if (!decode_bcrypt_base64(text, bytes)) {
    return;
  }
  check(text.size() == encoded_length(count, Padding::kUnpadded));
  std::vector<char> again(text.size());
  encode_bcrypt_base64(bytes, Padding::kUnpadded, again);
  check(std::string_view(again.data(), again.size()) == text);
}

void bytes_survive_a_round_trip(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = size < kMaxDecodedBytes ? size : kMaxDecodedBytes;
  const std::vector<std::uint8_t> bytes(data, data + count);
  std::vector<char> unpadded(encoded_length(count, Padding::kUnpadded));
  std::vector<char> padded(encoded_length(count, Padding::kPadded));
  encode_bcrypt_base64(bytes, Padding::kUnpadded, unpadded);
  encode_bcrypt_base64(bytes, Padding::kPadded, padded);
  check(padded.size() % 4 == 0 && padded.size() >= unpadded.size() &&
        padded.size() - unpadded.size() < 4);
  check(std::string_view(padded.data(), unpadded.size()) ==
        std::string_view(unpadded.data(), unpadded.size()));
  for (std::size_t i = unpadded.size(); i < padded.size(); ++i) {
    check(padded[i] == '=');
  }
  std::vector<std::uint8_t> decoded(count);
  check(decode_bcrypt_base64({unpadded.data(), unpadded.size()}, decoded));
  check(decoded == bytes);
  // The padded form is never accepted by the strict decoder (count > 0 and not a multiple of 3).
  if (padded.size() != unpadded.size()) {
    check(!decode_bcrypt_base64({padded.data(), padded.size()}, decoded));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  decoded_text_reencodes_to_itself(data, size);
  bytes_survive_a_round_trip(data, size);
  return 0;
}
