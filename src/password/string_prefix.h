// The "$" version "$" cost "$" start that hash strings and salt strings share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "password/bcrypt_version.h"
#include "password/decimal_text.h"

namespace bcrypt_native::password {

// Copies `text` to `out` at `position` and returns the position after it.
inline std::size_t append_text(std::span<char> out, std::size_t position,
                               std::string_view text) noexcept {
  std::copy(text.begin(), text.end(), out.subspan(position).begin());
  return position + text.size();
}

// Writes the prefix with the cost filled with "0" to two digits at least, and
// returns its length.
inline std::size_t write_string_prefix(BcryptVersion version, std::uint32_t cost,
                                       std::span<char> out) noexcept {
  std::size_t length = append_text(out, 0, "$");
  length = append_text(out, length, version_text(version));
  length = append_text(out, length, "$");
  length += write_decimal(cost, 2, out.subspan(length));
  return append_text(out, length, "$");
}

}  // namespace bcrypt_native::password
