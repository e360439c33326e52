/*
 * Converts versions to their texts and back; parsing compares against version_text's own output,
 * so the two directions cannot drift apart.
 */
#include "password/bcrypt_version.h"

#include <array>

namespace bcrypt_native::password {
namespace {

constexpr std::array kVersions = {BcryptVersion::k2a, BcryptVersion::k2x, BcryptVersion::k2y,
                                  BcryptVersion::k2b};

}  // namespace

std::string_view version_text(BcryptVersion version) noexcept {
  switch (version) {
    case BcryptVersion::k2a:
      return "2a";
    case BcryptVersion::k2x:
      return "2x";
    case BcryptVersion::k2y:
      return "2y";
    case BcryptVersion::k2b:
      return "2b";
  }
  return "2b";
}

Result<BcryptVersion, InvalidVersion> parse_version(std::optional<std::string_view> text) noexcept {
  // Only an absent text selects the default; a present but empty one matches no entry below and
  // yields InvalidVersion.
  if (!text) {
    return BcryptVersion::k2b;
  }
  for (BcryptVersion version : kVersions) {
    if (*text == version_text(version)) {
      return version;
    }
  }
  return InvalidVersion{};
}

}  // namespace bcrypt_native::password
