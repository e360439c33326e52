#include "password/utf8.h"

#include <cstddef>

namespace bcrypt_native::password {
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

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const LeadRule* rule = rule_for(bytes[i]);
    if (rule == nullptr || bytes.size() - i < rule->length) {
      return false;
    }
    if (rule->length > 1 && !in_range(bytes[i + 1], rule->second_min, rule->second_max)) {
      return false;
    }
    for (std::size_t k = 2; k < rule->length; ++k) {
      if (!in_range(bytes[i + k], kContinuationMin, kContinuationMax)) {
        return false;
      }
    }
    i += rule->length;
  }
  return true;
}

}  // namespace bcrypt_native::password
