#include "async/task_runner.h"

#include "module/call_frame.h"
#include "module/node_api.h"

namespace bcrypt_native::tasks {
namespace {

// The AbortError object: message "AbortError", code "Cancelled", name "AbortError".
Outcome<napi_value> abort_error(napi_env env) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_status status = addon::make_string(env, "Cancelled", &code);
  if (status == napi_ok) {
    status = addon::make_string(env, "AbortError", &message);
  }
  if (status == napi_ok) {
    status = napi_create_error(env, code, message, &error);
  }
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  auto name = addon::string_result(env, "AbortError");
  if (!name.ok()) {
    return std::move(name).error();
  }
  status = napi_set_named_property(env, error, "name", name.value());
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return error;
}

}  // namespace

std::optional<AddonError> reject_aborted(napi_env env, napi_deferred deferred) noexcept {
  auto error = abort_error(env);
  if (!error.ok()) {
    return std::move(error).error();
  }
  const napi_status status = napi_reject_deferred(env, deferred, error.value());
  if (status != napi_ok) {
    return AddonError(status, "Reject AbortError failed");
  }
  return std::nullopt;
}

std::optional<AddonError> reject_with(napi_env env, napi_deferred deferred,
                                      const AddonError& error) noexcept {
  const napi_status status = napi_reject_deferred(env, deferred, addon::error_to_value(env, error));
  if (status != napi_ok) {
    return AddonError(status, "Reject promise failed");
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
    return AddonError(status, "Resolve promise failed");
  }
  return std::nullopt;
}

void raise(napi_env env, AddonError error) noexcept { addon::throw_error(env, std::move(error)); }

void drop_promise(napi_env env, napi_deferred deferred, napi_value undefined) noexcept {
  static_cast<void>(napi_resolve_deferred(env, deferred, undefined));
}

AddonError run_failure(const char* step, napi_status status) noexcept {
  return AddonError(status, join({step, "run_task"}));
}

}  // namespace bcrypt_native::tasks
