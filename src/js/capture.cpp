#include "frame/capture.h"

#include <utility>

#include "frame/error_texts.h"
#include "frame/pending_exception.h"
#include "frame/string_fetch.h"

namespace bcrypt_native::frame {
namespace {

// A `cause` chain can loop (an error that is its own cause); it is followed
// this far and no further.
constexpr int kMaxCauseDepth = 16;

// The thrown value as text; empty when it cannot be coerced (a Symbol, or a
// toString that throws, whose exception is dropped).
String thrown_text(napi_env env, napi_value thrown) noexcept {
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, thrown, &text) != napi_ok) {
    discard_pending_exception(env);
    return String();
  }
  auto fetched = fetch_string(env, text);
  return fetched.ok() ? String(fetched.value().text()) : String();
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept;

// The error made of the thrown value's `cause`, when it has one.
std::optional<AddonError> cause_of(napi_env env, napi_value thrown, int depth) noexcept {
  napi_valuetype type = napi_undefined;
  if (depth >= kMaxCauseDepth || napi_typeof(env, thrown, &type) != napi_ok ||
      type != napi_object) {
    return std::nullopt;
  }
  napi_value cause = nullptr;
  const napi_status status = napi_get_named_property(env, thrown, "cause", &cause);
  if (status != napi_ok) {
    if (is_exception_pending(env)) {
      return capture(env, take_pending_exception(env), depth + 1);
    }
    return AddonError(status, texts::kGetCauseFailed);
  }
  if (napi_typeof(env, cause, &type) != napi_ok || type == napi_undefined || type == napi_null) {
    return std::nullopt;
  }
  return capture(env, cause, depth + 1);
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept {
  napi::Reference reference;
  const napi_status status = napi::Reference::create(env, thrown, reference);
  if (status != napi_ok) {
    return AddonError(status, texts::kCreateErrorReferenceFailed);
  }
  AddonError error(Status::kGenericFailure, thrown_text(env, thrown));
  error.set_captured(CapturedException(std::move(reference), env));
  if (auto cause = cause_of(env, thrown, depth)) {
    error.set_cause(std::move(*cause));
  }
  return error;
}

}  // namespace

AddonError capture_exception(napi_env env, napi_value thrown) noexcept {
  return capture(env, thrown, 0);
}

std::optional<AddonError> capture_if_pending(napi_env env) noexcept {
  if (!is_exception_pending(env)) {
    return std::nullopt;
  }
  return capture_exception(env, take_pending_exception(env));
}

}  // namespace bcrypt_native::frame
