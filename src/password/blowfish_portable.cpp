// The reference implementation: plain C++, baseline target flags.
#include "password/blowfish_implementation.h"
#include "password/blowfish_rounds.h"

namespace bcrypt_native::password {
namespace {

struct PortableTarget {
  template <unsigned kByte>
  static std::size_t byte(std::uint32_t word) noexcept {
    return (word >> (8 * kByte)) & 0xFF;
  }
  // Plain C++ leaves the order of the xors to the compiler.
  static std::uint32_t settle(std::uint32_t word) noexcept { return word; }
};
constexpr BlowfishImplementation kPortable =
    blowfish_implementation_of<PortableTarget>("portable", "plain C++ for any CPU", 0, 4);

}  // namespace

const BlowfishImplementation& portable_blowfish() noexcept { return kPortable; }

}  // namespace bcrypt_native::password
