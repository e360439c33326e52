#include "common/utf8.h"

#include <algorithm>
#include <cstring>

namespace bcrypt_native {
namespace {

// The well-formed byte sequences of UTF-8 by lead byte: the sequence length
// and the range of the second byte. Narrowing the second byte's range is what
// rules out overlong forms (E0, F0), surrogates (ED) and code points past
// U+10FFFF (F4); later bytes are always 80..BF. Lead bytes in no row are refused.
struct LeadRule {
  std::uint8_t lead_min;
  std::uint8_t lead_max;
  std::uint8_t length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

constexpr std::uint8_t kContinuationMin = 0x80;
constexpr std::uint8_t kContinuationMax = 0xBF;

constexpr LeadRule kLeadRules[] = {
    {0x00, 0x7F, 1, 0x00, 0xFF}, {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

constexpr const LeadRule* rule_for(std::uint8_t lead) noexcept {
  for (const LeadRule& rule : kLeadRules) {
    if (lead >= rule.lead_min && lead <= rule.lead_max) {
      return &rule;
    }
  }
  return nullptr;
}

constexpr bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) noexcept {
  return byte >= low && byte <= high;
}

// Whether the `available` bytes of a sequence under `rule` are what its
// bytes at those places may be.
bool fits_rule(const std::uint8_t* sequence, std::size_t available, const LeadRule& rule) noexcept {
  if (available > 1 && !in_range(sequence[1], rule.second_min, rule.second_max)) {
    return false;
  }
  for (std::size_t k = 2; k < available; ++k) {
    if (!in_range(sequence[k], kContinuationMin, kContinuationMax)) {
      return false;
    }
  }
  return true;
}

// Plain ASCII, the common case, is passed over a word at a time; a text of
// hundreds of megabytes is then read at memory speed.
constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::uint64_t kHighBits = 0x8080808080808080U;

std::size_t ascii_run(std::span<const std::uint8_t> bytes, std::size_t i) noexcept {
  while (bytes.size() - i >= kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, kWord);
    if ((word & kHighBits) != 0) {
      break;
    }
    i += kWord;
  }
  return i;
}

}  // namespace

std::optional<std::size_t> complete_utf8_prefix(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = ascii_run(bytes, i);
    if (i == bytes.size()) {
      break;
    }
    const LeadRule* rule = rule_for(bytes[i]);
    if (rule == nullptr) {
      return std::nullopt;
    }
    const std::size_t available = std::min<std::size_t>(bytes.size() - i, rule->length);
    if (!fits_rule(bytes.data() + i, available, *rule)) {
      return std::nullopt;
    }
    if (available < rule->length) {
      return i;  // the unfinished start of a sequence
    }
    i += rule->length;
  }
  return i;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
  return complete_utf8_prefix(bytes) == bytes.size();
}

}  // namespace bcrypt_native
