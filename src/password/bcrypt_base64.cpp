#include "password/bcrypt_base64.h"

#include <algorithm>
#include <array>

namespace bcrypt_native::password {
namespace {

constexpr std::string_view kAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint8_t kNotASymbol = 0xFF;

// Symbol value by byte; kNotASymbol for every byte outside the alphabet, "=" included.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotASymbol);
  for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
    values[static_cast<unsigned char>(kAlphabet[value])] = static_cast<std::uint8_t>(value);
  }
  return values;
}();

// The one to three bytes of a group as a 24-bit big-endian number, missing bytes zero.
std::uint32_t group_bits(std::span<const std::uint8_t> group) noexcept {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    bits = bits << 8 | (i < group.size() ? group[i] : 0U);
  }
  return bits;
}

}  // namespace

void encode_bcrypt_base64(std::span<const std::uint8_t> bytes, Padding padding,
                          std::span<char> out) noexcept {
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 3) {
    const auto group = bytes.subspan(offset, std::min<std::size_t>(3, bytes.size() - offset));
    const std::uint32_t bits = group_bits(group);
    // n bytes carry 8n bits, which take n + 1 symbols of six bits.
    for (std::size_t symbol = 0; symbol <= group.size(); ++symbol) {
      out[written++] = kAlphabet[(bits >> (18 - 6 * symbol)) & 0x3F];
    }
  }
  const std::size_t total = encoded_length(bytes.size(), padding);
  while (written < total) {
    out[written++] = '=';
  }
}

bool decode_bcrypt_base64(std::string_view text, std::span<std::uint8_t> out) noexcept {
  if (text.size() != encoded_length(out.size(), Padding::kUnpadded)) {
    return false;
  }
  // Errors and left-over bits are gathered rather than acted on at once, so
  // the work does not depend on where a bad symbol stands.
  std::uint8_t invalid = 0;
  std::uint32_t pending_bits = 0;
  std::size_t pending_count = 0;
  std::size_t written = 0;
  for (const char symbol : text) {
    const std::uint8_t value = kSymbolValues[static_cast<unsigned char>(symbol)];
    invalid |= value == kNotASymbol ? 1 : 0;
    pending_bits = (pending_bits << 6 | (value & 0x3F)) & 0xFFF;
    pending_count += 6;
    if (pending_count >= 8) {
      pending_count -= 8;
      out[written++] = static_cast<std::uint8_t>(pending_bits >> pending_count);
    }
  }
  // What is left does not complete a byte and must be zero.
  const std::uint32_t leftover = pending_bits & ((1U << pending_count) - 1);
  return invalid == 0 && leftover == 0;
}

}  // namespace bcrypt_native::password
