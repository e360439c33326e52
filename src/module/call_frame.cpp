/*
 * Moves values between JavaScript and native code for the exported functions: reads the call's
 * arguments, converts passwords, numbers and strings, and turns a result or an error back into a
 * JavaScript value. Conversions return an Outcome, so a failure travels up as an AddonError until
 * finish throws it. Password conversion tries two forms in a fixed order and reports a type error
 * only when both give nothing. A failed string conversion describes the offending value, and that
 * description converts strings too, so convert_string and render_value reach each other through
 * their helpers.
 */
#include "module/call_frame.h"

#include <limits>
#include <utility>

#include "common/fatal.h"

namespace bcrypt_native::addon {
namespace {

constexpr std::string_view kStringTypeName = "String";
constexpr std::string_view kByteArrayTypeName = "Uint8Array";

AddonError none_of_these_types(std::string_view first, std::string_view second) noexcept {
  const String reason = join({"Value is none of these types `", first, "`, `", second, "`, "});
  return AddonError(Status::kInvalidArg, reason);
}

Outcome<napi_valuetype> type_of(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return type;
}

bool is_string(napi_env env, napi_value value) noexcept {
  auto type = type_of(env, value);
  return type.ok() && type.value() == napi_string;
}

// The data of an unsigned 8-bit typed array, or nothing for any other value.
std::optional<Bytes> byte_array_view(napi_env env, napi_value value) noexcept {
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  // The type is looked at only after the call succeeds. A Uint8ClampedArray has its own type and
  // is refused; a Node Buffer is a Uint8Array and passes.
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    return std::nullopt;
  }
  // A null data pointer is paired with length 0, so the span never claims bytes behind a null
  // address.
  return Bytes(static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : length);
}

bool is_typed_array(napi_env env, napi_value value) noexcept {
  bool result = false;
  return napi_is_typedarray(env, value, &result) == napi_ok && result;
}

std::optional<PasswordInput> try_string(napi_env env, napi_value value) noexcept {
  if (!is_string(env, value)) {
    return std::nullopt;
  }
  auto text = convert_string(env, value);
  if (!text.ok()) {
    return std::nullopt;
  }
  return PasswordInput::owned(std::move(text).value());
}

std::optional<PasswordInput> try_borrowed_bytes(napi_env env, napi_value value) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  auto view = byte_array_view(env, value);
  if (!view) {
    return std::nullopt;
  }
  return PasswordInput::borrowed(*view);
}

std::optional<PasswordInput> try_referenced_bytes(napi_env env, napi_value value) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  // The reference is made before the bytes are read, so an array of another element type already
  // has one by the time it is refused; it is discarded before returning.
  Reference reference;
  if (Reference::create(env, value, reference) != napi_ok) {
    return std::nullopt;
  }
  auto view = byte_array_view(env, value);
  if (!view) {
    reference.discard();
    return std::nullopt;
  }
  return PasswordInput::referenced(std::move(reference), *view);
}

// A failed string fetch: the status of the fetch, the value rendered.
AddonError string_failure(napi_env env, napi_value value, napi_status status,
                          std::string_view prefix) noexcept {
  // Two failures can replace the original status: the type cannot be asked, or the value cannot be
  // rendered. Otherwise the status of the fetch is kept and the rendering goes between prefix and
  // closing text.
  auto type = type_of(env, value);
  if (!type.ok()) {
    return std::move(type).error();
  }
  auto rendering = render_value(env, value);
  if (!rendering.ok()) {
    return std::move(rendering).error();
  }
  const String reason = join({prefix, rendering.value(), "` into string"});
  return AddonError(status, reason);
}

Outcome<String> coerced_text(napi_env env, napi_value value) noexcept {
  napi_value text = nullptr;
  const napi_status status = napi_coerce_to_string(env, value, &text);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  auto converted = convert_string(env, text);
  if (!converted.ok()) {
    return std::move(converted).error();
  }
  return String(converted.value().text());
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

// JSON.stringify(value) with `this` undefined; a throw is captured.
Outcome<String> json_text(napi_env env, napi_value value) noexcept {
  napi_value global = nullptr;
  napi_status status = napi_get_global(env, &global);
  if (status != napi_ok) {
    return AddonError(status, "Get global object from Env failed");
  }
  auto json = named_property(env, global, "JSON", "get_named_property_unchecked error");
  if (!json.ok()) {
    return std::move(json).error();
  }
  auto stringify =
      named_property(env, json.value(), "stringify", "get_named_property_unchecked error");
  if (!stringify.ok()) {
    return std::move(stringify).error();
  }
  napi_value undefined = nullptr;
  status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return AddonError(status, "Get undefined value failed");
  }
  napi_value result = nullptr;
  status = napi_call_function(env, undefined, stringify.value(), 1, &value, &result);
  if (status != napi_ok) {
    // Script code such as a toJSON method or a getter can throw inside stringify. Capturing also
    // clears that exception, which would otherwise make later Node-API calls fail.
    if (auto thrown = capture_if_pending(env)) {
      return std::move(*thrown);
    }
    return AddonError(status, "Call Function failed");
  }
  // stringify gives undefined for a value it cannot represent, for instance when toJSON returns
  // undefined. convert_string then fails, and its error becomes the error of this rendering.
  auto text = convert_string(env, result);
  if (!text.ok()) {
    return std::move(text).error();
  }
  return String(text.value().text());
}

Outcome<String> function_rendering(napi_env env, napi_value function) noexcept {
  auto name = named_property(env, function, "name", "Get function name failed");
  if (!name.ok()) {
    return std::move(name).error();
  }
  auto text = convert_string(env, name.value());
  if (!text.ok()) {
    return std::move(text).error();
  }
  // The view points into text, which stays alive until join has run. An empty name shows as
  // "function anonymous(..) ".
  const std::string_view shown = text.value().size() == 0 ? "anonymous" : text.value().text();
  return join({"function ", shown, "(..) "});
}

}  // namespace

Outcome<Done> fetch_raw(napi_env env, napi_callback_info info, std::size_t count,
                        napi_value* values, napi_value* receiver) noexcept {
  // Goes in as the capacity of values and comes out as the number of arguments passed. With count
  // 3 and one argument, Node-API fills the other two slots with undefined; the outgoing number is
  // not used.
  std::size_t argc = count;
  const napi_status status = napi_get_cb_info(env, info, &argc, values, receiver, nullptr);
  if (status != napi_ok) {
    return AddonError(status, "Failed to initialize napi function call.");
  }
  return Done{};
}

PasswordInput PasswordInput::borrowed(Bytes view) noexcept {
  PasswordInput input;
  input.view_ = view;
  return input;
}

PasswordInput PasswordInput::owned(SecretBytes bytes) noexcept {
  PasswordInput input;
  input.owned_ = std::move(bytes);
  // Taken from the member after the move, so the view describes the bytes this object owns and not
  // the parameter that was moved from.
  input.view_ = input.owned_.bytes();
  return input;
}

PasswordInput PasswordInput::referenced(Reference array, Bytes view) noexcept {
  // The copy keeps the bytes the array held at the call, whatever JavaScript
  // does with the array (change, detach, transfer) before the task runs.
  PasswordInput input = owned(SecretBytes::copy_of(view));
  input.array_ = std::move(array);
  return input;
}

// Failures of the single attempts are not passed on: whatever went wrong in them, the caller sees
// kInvalidArg with both type names.
Outcome<PasswordInput> convert_password_string_first(napi_env env, napi_value value) noexcept {
  if (auto input = try_string(env, value)) {
    return std::move(*input);
  }
  if (auto input = try_borrowed_bytes(env, value)) {
    return std::move(*input);
  }
  return none_of_these_types(kStringTypeName, kByteArrayTypeName);
}

// An array is tried first and copied, since its bytes must survive beyond the call. A string is
// converted into owned bytes, so neither form leaves a view into JavaScript memory.
Outcome<PasswordInput> convert_password_bytes_first(napi_env env, napi_value value) noexcept {
  if (auto input = try_referenced_bytes(env, value)) {
    return std::move(*input);
  }
  if (auto input = try_string(env, value)) {
    return std::move(*input);
  }
  return none_of_these_types(kByteArrayTypeName, kStringTypeName);
}

Outcome<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept {
  std::uint32_t result = 0;
  const napi_status status = napi_get_value_uint32(env, value, &result);
  if (status == napi_ok) {
    return result;
  }
  // The status of the failed read is kept and the message names only the type: the string "12" is
  // not coerced and is reported as String.
  auto type = type_of(env, value);
  if (!type.ok()) {
    return std::move(type).error();
  }
  const String reason = join(
      {"Failed to convert napi value ", type_name(type.value()), " into unsigned 32-bit integer"});
  return AddonError(status, reason);
}

Outcome<SecretBytes> convert_string(napi_env env, napi_value value) noexcept {
  std::size_t length = 0;
  // With a null buffer Node-API only reports the UTF-8 length, without the terminator.
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) {
    return string_failure(env, value, status, "Failed to convert JavaScript value `");
  }
  // Keeps length + 1 from wrapping and the buffer size within what a pointer difference can hold.
  check(length < static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()),
        "string length overflows");
  SecretBytes buffer = SecretBytes::zeroed(length + 1);
  std::size_t written = 0;
  status = napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(buffer.data()),
                                      length + 1, &written);
  if (status != napi_ok) {
    return string_failure(env, value, status, "Failed to convert napi `");
  }
  // Drops the terminator. For "abc" the first call gives 3, the buffer has 4 bytes, 3 are written
  // and 3 remain; an empty string allocates 1 byte and ends with 0.
  buffer.truncate(written);
  return buffer;
}

Outcome<bool> is_absent(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return AddonError(status, "Failed to convert napi value into optional value");
  }
  return type == napi_undefined || type == napi_null;
}

Outcome<napi_value> string_result(napi_env env, std::string_view text) noexcept {
  napi_value result = nullptr;
  const napi_status status = make_string(env, text, &result);
  if (status != napi_ok) {
    return AddonError(status, "Failed to convert string result into JavaScript string");
  }
  return result;
}

Outcome<napi_value> boolean_result(napi_env env, bool flag) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_boolean(env, flag, &result);
  if (status != napi_ok) {
    return AddonError(status, "Failed to convert boolean into JavaScript value");
  }
  return result;
}

// Rendering can itself fail or run script code, as with an object's toJSON, so callers must handle
// an error. An array has the type Object: [1,2] becomes "Object [1,2]". A string shows only its
// type name, so its content stays out of the message.
Outcome<String> render_value(napi_env env, napi_value value) noexcept {
  auto type = type_of(env, value);
  if (!type.ok()) {
    return std::move(type).error();
  }
  const std::string_view name = type_name(type.value());
  switch (type.value()) {
    case napi_boolean:
    case napi_number: {
      auto text = coerced_text(env, value);
      if (!text.ok()) {
        return std::move(text).error();
      }
      return join({name, " ", text.value(), " "});
    }
    case napi_object: {
      auto json = json_text(env, value);
      if (!json.ok()) {
        return std::move(json).error();
      }
      return join({"Object ", json.value()});
    }
    case napi_function:
      return function_rendering(env, value);
    default:
      return String(name);
  }
}

// A BigInt has no case here and reads as "Unknown". The views point at string literals, so they
// stay valid for the whole run.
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
    default:
      return "Unknown";
  }
}

// Must be the last Node-API step of an exported function. After throw_error an exception is
// pending, so Node ignores the null result and the JavaScript caller sees the throw.
napi_value finish(napi_env env, Outcome<napi_value> outcome) noexcept {
  if (outcome.ok()) {
    return outcome.value();
  }
  throw_error(env, std::move(outcome).error());
  return nullptr;
}

}  // namespace bcrypt_native::addon
