#include "frame/error_objects.h"

#include "napi/make_string.h"

namespace bcrypt_native::frame {
namespace {

// The captured value, when it belongs here and can still be read.
napi_value captured_value(napi_env env, const AddonError& error) noexcept {
  const CapturedException* captured = error.captured();
  if (captured == nullptr || !captured->belongs_to(env)) {
    return nullptr;
  }
  return captured->thrown.value();
}

// A new Error object: code, message and cause. The statuses of these calls
// are not acted on: the object is returned as the host produced it.
napi_value build_error_object(napi_env env, const AddonError& error) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value object = nullptr;
  static_cast<void>(napi::make_string(env, status_name(error.status()), &code));
  static_cast<void>(napi::make_string(env, error.reason(), &message));
  static_cast<void>(napi_create_error(env, code, message, &object));
  if (const AddonError* cause = error.cause()) {
    napi_value cause_value = captured_value(env, *cause);
    if (cause_value == nullptr) {
      cause_value = build_error_object(env, *cause);
    }
    static_cast<void>(napi_set_named_property(env, object, "cause", cause_value));
  }
  return object;
}

}  // namespace

napi_value error_to_value(napi_env env, const AddonError& error) noexcept {
  if (napi_value thrown = captured_value(env, error)) {
    bool is_error = false;
    if (napi_is_error(env, thrown, &is_error) == napi_ok && is_error) {
      return thrown;
    }
  }
  return build_error_object(env, error);
}

}  // namespace bcrypt_native::frame
