// One way of running the hot Blowfish steps. The portable implementation is
// always built, is the reference and is the default; variants for particular
// CPUs can be added beside it, each in its own source file built with its own
// target flags, listed in priority order ahead of the portable one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "password/blowfish.h"

namespace bcrypt_native::password {

struct BlowfishImplementation {
  std::string_view name;
  std::string_view description;
  // CPU features the implementation needs; 0 runs anywhere.
  std::uint32_t required_features;

  void (*expand_state)(BlowfishState& state, const SaltWords& salt, const KeyWords& key) noexcept;
  void (*expand_state_zero_salt)(BlowfishState& state, const KeyWords& key) noexcept;
  void (*encipher)(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right) noexcept;
};

[[nodiscard]] const BlowfishImplementation& portable_blowfish() noexcept;

// Every implementation built into this binary, best first; the portable one is last.
[[nodiscard]] std::span<const BlowfishImplementation* const> blowfish_implementations() noexcept;

// The implementation that hashing uses.
[[nodiscard]] const BlowfishImplementation& active_blowfish() noexcept;

}  // namespace bcrypt_native::password
