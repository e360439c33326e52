// What one bcrypt computation takes and gives: its bounds, the salt and
// digest sizes, and the checked cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "password/blowfish.h"

namespace bcrypt_native::password {

inline constexpr std::uint32_t kMinCost = 4;
inline constexpr std::uint32_t kMaxCost = 31;
inline constexpr std::uint32_t kDefaultCost = 12;
inline constexpr std::size_t kDigestBytes = 23;
inline constexpr std::size_t kMaxKeyBytes = 72;
inline constexpr std::size_t kHashStringLength = 60;

using SaltBytes = std::array<std::uint8_t, kSaltBytes>;
using HashDigest = std::array<std::uint8_t, kDigestBytes>;
using Bytes = std::span<const std::uint8_t>;

// Text of at most `Capacity` bytes kept in place, for the module's short
// fixed-shape strings (hash strings, salt strings, the cost message): no
// allocation on the thread that makes them.
template <std::size_t Capacity>
struct FixedText {
  std::array<char, Capacity> text{};
  std::size_t length = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {text.data(), length}; }
};

// The only failure of the computation.
struct CostOutOfRange {
  std::uint32_t cost;
};

// A cost known to lie within kMinCost..kMaxCost, for computations that
// cannot fail.
class CheckedCost {
 public:
  [[nodiscard]] static Result<CheckedCost, CostOutOfRange> check(std::uint32_t cost) noexcept {
    if (cost < kMinCost || cost > kMaxCost) {
      return CostOutOfRange{cost};
    }
    return CheckedCost(cost);
  }
  [[nodiscard]] std::uint32_t value() const noexcept { return value_; }

 private:
  explicit CheckedCost(std::uint32_t value) noexcept : value_(value) {}
  std::uint32_t value_;
};

}  // namespace bcrypt_native::password
