/*
 * Turns a failed outcome into a JavaScript throw at the end of an exported function, giving way to
 * an exception that is already pending.
 */
#include "frame/throw_error.h"

#include <utility>

#include "frame/error_objects.h"
#include "frame/pending_exception.h"

namespace bcrypt_native::frame {

void throw_error(napi_env env, AddonError error) noexcept {
  if (is_exception_pending(env)) {
    if (error.status() != Status::kPendingException) {
      // The pending exception must be taken before napi_throw will accept it again.
      static_cast<void>(napi_throw(env, take_pending_exception(env)));
    }
    return;
  }
  static_cast<void>(napi_throw(env, error_to_value(env, error)));
}

napi_value finish(napi_env env, Outcome<napi_value> outcome) noexcept {
  if (outcome.ok()) {
    return outcome.value();
  }
  throw_error(env, std::move(outcome).error());
  return nullptr;
}

}  // namespace bcrypt_native::frame
