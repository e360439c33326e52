/*
 * Turns a JavaScript value into the text a message shows for it. The value's type picks the path:
 * booleans and numbers are coerced to a string, objects go through the global JSON.stringify,
 * functions are shown by their name property, and the rest get the type name alone. Strings
 * fetched on the way pass through the conversion the caller hands in, and a failed step returns
 * its error in place of a text.
 */
#include "frame/value_rendering.h"

#include <string_view>
#include <utility>

#include "frame/capture.h"
#include "frame/error_texts.h"
#include "frame/value_type.h"

namespace bcrypt_native::frame {
namespace {

Outcome<String> coerced_text(napi_env env, napi_value value, StringConversion convert) noexcept {
  napi_value text = nullptr;
  const napi_status status = napi_coerce_to_string(env, value, &text);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  BCRYPT_ASSIGN_OR_RETURN(auto converted, convert(env, text));
  return String(converted.text());
}

Outcome<napi_value> named_property(napi_env env, napi_value object, const char* name,
                                   std::string_view failure) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_named_property(env, object, name, &result);
  if (status != napi_ok) {
    return AddonError(status, failure);
  }
  return result;
}

Outcome<napi_value> json_stringify(napi_env env) noexcept {
  napi_value global = nullptr;
  const napi_status status = napi_get_global(env, &global);
  if (status != napi_ok) {
    return AddonError(status, texts::kGetGlobalFailed);
  }
  // Looked up afresh for each rendering, so a script that has replaced JSON or its stringify gets
  // its own version called.
  BCRYPT_ASSIGN_OR_RETURN(auto json,
                          named_property(env, global, "JSON", texts::kGetPropertyFailed));
  return named_property(env, json, "stringify", texts::kGetPropertyFailed);
}

// JSON.stringify(value) with `this` undefined; a throw is captured.
Outcome<String> json_text(napi_env env, napi_value value, StringConversion convert) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto stringify, json_stringify(env));
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return AddonError(status, texts::kGetUndefinedFailed);
  }
  napi_value result = nullptr;
  status = napi_call_function(env, undefined, stringify, 1, &value, &result);
  if (status != napi_ok) {
    // A cycle, a getter or a toJSON method can make stringify throw; the captured exception takes
    // precedence over the bare call status.
    if (auto thrown = capture_if_pending(env)) {
      return std::move(*thrown);
    }
    return AddonError(status, texts::kCallFunctionFailed);
  }
  // The result need not be a string: a toJSON that returns undefined makes stringify return
  // undefined, which goes to the conversion as it is.
  BCRYPT_ASSIGN_OR_RETURN(auto text, convert(env, result));
  return String(text.text());
}

Outcome<String> function_rendering(napi_env env, napi_value function,
                                   StringConversion convert) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto name,
                          named_property(env, function, "name", texts::kGetFunctionNameFailed));
  BCRYPT_ASSIGN_OR_RETURN(auto text, convert(env, name));
  // An unnamed function has an empty name, so () => 1 passed directly gives "function
  // anonymous(..) ".
  const std::string_view shown = text.size() == 0 ? "anonymous" : text.text();
  return join({"function ", shown, "(..) "});
}

}  // namespace

Outcome<String> render_value(napi_env env, napi_value value,
                             StringConversion convert_string) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto type, type_of(env, value));
  const std::string_view name = type_name(type);
  switch (type) {
    case napi_boolean:
    case napi_number: {
      BCRYPT_ASSIGN_OR_RETURN(auto text, coerced_text(env, value, convert_string));
      // The number 12 gives "Number 12 ", trailing space included.
      return join({name, " ", text, " "});
    }
    case napi_object: {
      BCRYPT_ASSIGN_OR_RETURN(auto json, json_text(env, value, convert_string));
      return join({"Object ", json});
    }
    case napi_function:
      return function_rendering(env, value, convert_string);
    default:
      // A string ends here too, so its content stays out of the message.
      return String(name);
  }
}

}  // namespace bcrypt_native::frame
