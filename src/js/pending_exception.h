// The host's pending JavaScript exception: asked for and taken. Either call
// failing is an internal fault.
#pragma once

#include <node_api.h>

namespace bcrypt_native::frame {

[[nodiscard]] bool is_exception_pending(napi_env env) noexcept;
// Takes the pending exception off the environment.
[[nodiscard]] napi_value take_pending_exception(napi_env env) noexcept;
// Takes and drops the pending exception, if any.
void discard_pending_exception(napi_env env) noexcept;

}  // namespace bcrypt_native::frame
