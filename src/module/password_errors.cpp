/*
 * Builds the errors that JavaScript sees for password failures: the statuses are fixed, and the
 * cost and version messages are made from the rejected value.
 */
#include "module/password_errors.h"

namespace bcrypt_native::addon {

AddonError cost_error(password::CostOutOfRange failure) noexcept {
  return AddonError(Status::kGenericFailure, password::describe(failure).view());
}

AddonError hash_not_utf8_error() noexcept { return AddonError(Status::kStringExpected, ""); }

AddonError version_error(std::string_view version) noexcept {
  return AddonError(Status::kInvalidArg, join({version, " is not a valid version"}));
}

}  // namespace bcrypt_native::addon
