// The JavaScript value of an AddonError: an Error made with napi_create_error
// whose `code` is the status name and whose `message` is the reason, with a
// `cause` property when there is one. A JavaScript exception that the module
// caught goes back as the very object that was thrown.
#pragma once

#include <node_api.h>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

[[nodiscard]] napi_value error_to_value(napi_env env, const AddonError& error) noexcept;

}  // namespace bcrypt_native::frame
