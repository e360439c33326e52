// The reference implementation: plain C++, baseline target flags.
#include "password/blowfish_implementation.h"
#include "password/blowfish_rounds.h"

namespace bcrypt_native::password {
namespace {

struct PortableTarget {};
using PortableRounds = BlowfishRounds<PortableTarget>;

void expand_state(BlowfishState& state, const SaltWords& salt, const KeyWords& key) noexcept {
  PortableRounds::expand_state(state, salt, key);
}

void expand_state_zero_salt(BlowfishState& state, const KeyWords& key) noexcept {
  PortableRounds::expand_state_zero_salt(state, key);
}

void encipher(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right) noexcept {
  PortableRounds::encipher(state, left, right);
}

constexpr BlowfishImplementation kPortable{
    .name = "portable",
    .description = "plain C++ for any CPU",
    .required_features = 0,
    .expand_state = expand_state,
    .expand_state_zero_salt = expand_state_zero_salt,
    .encipher = encipher,
};

}  // namespace

const BlowfishImplementation& portable_blowfish() noexcept { return kPortable; }

}  // namespace bcrypt_native::password
