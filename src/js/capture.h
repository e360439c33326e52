// A thrown JavaScript value turned into an AddonError: "GenericFailure", the
// value as text, the value itself captured, its `cause` followed.
#pragma once

#include <node_api.h>

#include <optional>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

[[nodiscard]] AddonError capture_exception(napi_env env, napi_value thrown) noexcept;

// After a failed call that may have run JavaScript: the exception it left
// pending, taken and captured, if there is one. (The host does not always
// report a throw as napi_pending_exception.)
[[nodiscard]] std::optional<AddonError> capture_if_pending(napi_env env) noexcept;

}  // namespace bcrypt_native::frame
