// The throw rule: an AddonError becomes the pending JavaScript exception,
// unless one is pending already, which then wins.
#pragma once

#include <node_api.h>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

void throw_error(napi_env env, AddonError error) noexcept;

// Ends an exported function: the value, or a thrown error and no value.
[[nodiscard]] napi_value finish(napi_env env, Outcome<napi_value> outcome) noexcept;

}  // namespace bcrypt_native::frame
