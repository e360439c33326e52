#include "password/blowfish_implementation.h"

#include <array>

namespace bcrypt_native::password {

std::span<const BlowfishImplementation* const> blowfish_implementations() noexcept {
  // Best first. A CPU-specific variant goes ahead of the portable one, and
  // active_blowfish() then picks the first whose required features the CPU has.
  static const std::array<const BlowfishImplementation*, 1> implementations = {
      &portable_blowfish()};
  return implementations;
}

const BlowfishImplementation& active_blowfish() noexcept { return portable_blowfish(); }

}  // namespace bcrypt_native::password
