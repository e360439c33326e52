#include "async/task_runner.h"

#include "frame/conversions.h"
#include "frame/error_objects.h"
#include "frame/error_texts.h"
#include "frame/throw_error.h"
#include "napi/make_string.h"

namespace bcrypt_native::async {
namespace {

// The AbortError object: message "AbortError", code "Cancelled", name "AbortError".
Outcome<napi_value> abort_error(napi_env env) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_status status = napi::make_string(env, frame::texts::kAbortErrorCode, &code);
  if (status == napi_ok) {
    status = napi::make_string(env, frame::texts::kAbortErrorName, &message);
  }
  if (status == napi_ok) {
    status = napi_create_error(env, code, message, &error);
  }
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  BCRYPT_ASSIGN_OR_RETURN(napi_value name,
                          frame::string_result(env, frame::texts::kAbortErrorName));
  status = napi_set_named_property(env, error, "name", name);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return error;
}

}  // namespace

std::optional<AddonError> reject_aborted(napi_env env, napi_deferred deferred) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(napi_value error, abort_error(env));
  const napi_status status = napi_reject_deferred(env, deferred, error);
  if (status != napi_ok) {
    return AddonError(status, frame::texts::kRejectAbortFailed);
  }
  return std::nullopt;
}

std::optional<AddonError> reject_with(napi_env env, napi_deferred deferred,
                                      const AddonError& error) noexcept {
  const napi_status status = napi_reject_deferred(env, deferred, frame::error_to_value(env, error));
  if (status != napi_ok) {
    return AddonError(status, frame::texts::kRejectFailed);
  }
  return std::nullopt;
}

std::optional<AddonError> resolve_with(napi_env env, napi_deferred deferred,
                                       Outcome<napi_value> value) noexcept {
  if (!value.ok()) {
    return reject_with(env, deferred, value.error());
  }
  const napi_status status = napi_resolve_deferred(env, deferred, value.value());
  if (status != napi_ok) {
    return AddonError(status, frame::texts::kResolveFailed);
  }
  return std::nullopt;
}

void raise(napi_env env, AddonError error) noexcept { frame::throw_error(env, std::move(error)); }

void drop_promise(napi_env env, napi_deferred deferred, napi_value undefined) noexcept {
  static_cast<void>(napi_resolve_deferred(env, deferred, undefined));
}

AddonError run_failure(std::string_view step, napi_status status) noexcept {
  return AddonError(status, join({step, frame::texts::kRunName}));
}

}  // namespace bcrypt_native::async
