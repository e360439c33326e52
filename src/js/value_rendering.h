// How an offending value is written into a string-conversion message: its
// type name, with its text for a boolean or number, its JSON text for an
// object, its name for a function.
#pragma once

#include <node_api.h>

#include "common/memory.h"
#include "frame/addon_error.h"

namespace bcrypt_native::frame {

// Rendering fetches strings (a coerced value, a JSON text, a function's
// name) with the full string conversion, whose own failure renders a value
// again: the conversion is handed in so that it can sit above this file.
using StringConversion = Outcome<SecretBytes> (*)(napi_env env, napi_value value) noexcept;

[[nodiscard]] Outcome<String> render_value(napi_env env, napi_value value,
                                           StringConversion convert_string) noexcept;

}  // namespace bcrypt_native::frame
