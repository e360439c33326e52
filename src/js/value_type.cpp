/*
 * Asks Node-API for a value's type and maps the answer to a fixed word for messages.
 */
#include "frame/value_type.h"

namespace bcrypt_native::frame {

Outcome<napi_valuetype> type_of(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  // The initial napi_undefined is never returned as an answer when the probe fails.
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return type;
}

std::string_view type_name(napi_valuetype type) noexcept {
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    // A BigInt ends up here, since napi_bigint has no case of its own.
    default:
      return "Unknown";
  }
}

}  // namespace bcrypt_native::frame
