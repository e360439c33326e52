// The kind of a JavaScript value, as napi_typeof answers, and its name in
// messages.
#pragma once

#include <node_api.h>

#include <string_view>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

// The probe's failure carries its status and an empty reason.
[[nodiscard]] Outcome<napi_valuetype> type_of(napi_env env, napi_value value) noexcept;

// "Undefined", "Null", ... as napi_typeof names them; "Unknown" for others.
[[nodiscard]] std::string_view type_name(napi_valuetype type) noexcept;

}  // namespace bcrypt_native::frame
