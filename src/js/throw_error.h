// The throw rule: an AddonError becomes the pending JavaScript exception,
// unless one is pending already, which then wins.
#pragma once

#include <node_api.h>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

void throw_error(napi_env env, AddonError error) noexcept;

// Ends an exported function: the value, or a thrown error and no value.
[[nodiscard]] napi_value finish(napi_env env, Outcome<napi_value> outcome) noexcept;

// The entry callback of an exported function whose body gives its value or
// its failure: the one place where that failure becomes a throw.
template <Outcome<napi_value> (*body)(napi_env, napi_callback_info) noexcept>
napi_value entry(napi_env env, napi_callback_info info) noexcept {
  return finish(env, body(env, info));
}

}  // namespace bcrypt_native::frame
