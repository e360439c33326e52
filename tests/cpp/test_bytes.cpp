/*
 * Turns test text into bytes, either decoded from hex digits or taken character by character.
 */
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace bcrypt_native::password::testing {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

// Each pair of digits becomes one byte, high digit first: "c3" gives 12 * 16 + 3 = 195. A
// malformed text yields an empty vector, and the calling test keeps running.
ByteVector from_hex(std::string_view hex) {
  ByteVector bytes;
  if (hex.size() % 2 != 0) {
    ADD_FAILURE() << "odd hex length: " << hex;
    return bytes;
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) {
      ADD_FAILURE() << "not hex: " << hex;
      return {};
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

ByteVector to_bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

// The span borrows the text's storage, so the text must outlive it.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace bcrypt_native::password::testing
