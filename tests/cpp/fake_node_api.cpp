// The napi_* functions of the fake host, written from node_api.h and the
// Node-API documentation. Each first counts the call and answers with an
// injected status if there is one; argument checks follow the documented
// failure statuses where the module could meet them.
#include "fake_node_api.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

using fake_napi::PromiseState;
using fake_napi::WorkState;

// The first step of every function: a usable env and, maybe, a fault.
#define FAKE_NAPI_ENTER(env)                            \
  do {                                                  \
    if ((env) == nullptr) {                             \
      return napi_invalid_arg;                          \
    }                                                   \
    if (const auto injected = (env)->enter(__func__)) { \
      return *injected;                                 \
    }                                                   \
  } while (false)

bool is_object_like(napi_value value) {
  // A function counts as an object here, as it does in JavaScript. Null pointers are refused too,
  // so callers need no check of their own.
  return value != nullptr && (value->type == napi_object || value->type == napi_function);
}

std::string_view text_of(const char* text, std::size_t length) {
  if (text == nullptr) {
    return {};
  }
  // NAPI_AUTO_LENGTH marks a null-terminated string; with any other length the text may contain
  // null characters.
  return length == NAPI_AUTO_LENGTH ? std::string_view(text) : std::string_view(text, length);
}

std::string number_text(double number) {
  // std::to_chars writes the shortest text that reads back as the same number, such as "10" for
  // 10.0 and "0.1" for 0.1. That takes at most 24 characters for a double. No terminator is
  // written, so the returned end pointer bounds the string.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  return std::string(buffer, end);
}

// String(value) for the kinds the fake models.
std::optional<std::string> coerced(napi_env env, napi_value value) {
  // Reads the stored data directly and runs no toString of the object. Kinds that are not
  // modelled, symbols for instance, give nullopt, which napi_coerce_to_string reports as
  // napi_string_expected.
  switch (value->type) {
    case napi_undefined:
      return "undefined";
    case napi_null:
      return "null";
    case napi_boolean:
      return value->boolean ? "true" : "false";
    case napi_number:
      return number_text(value->number);
    case napi_string:
      return value->text;
    case napi_function:
      return "function " + env->string_property(value, "name").value_or("") +
             "() { [native code] }";
    case napi_object:
      // Follows Error.prototype.toString: the name defaults to "Error", so the message "boom"
      // gives "Error: boom", and an empty message gives the name alone.
      if (value->is_error) {
        const std::string name = env->string_property(value, "name").value_or("Error");
        const std::string message = env->string_property(value, "message").value_or("");
        return message.empty() ? name : name + ": " + message;
      }
      return "[object Object]";
    default:
      return std::nullopt;
  }
}

// Bytes per element, used to turn a byte count into an array length. The default covers the three
// kinds with elements of one byte.
std::size_t element_size(napi_typedarray_type type) {
  switch (type) {
    case napi_int16_array:
    case napi_uint16_array:
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    case napi_float64_array:
    case napi_bigint64_array:
    case napi_biguint64_array:
      return 8;
    default:
      return 1;
  }
}

// A question about one value, answered into `result`.
template <class T, class Query>
napi_status answer(napi_value value, T* result, Query query) {
  // Both pointers are checked before the query gets a reference to the value, so the queries
  // themselves need no check.
  if (value == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = query(*value);
  return napi_ok;
}

// Shared by resolving and rejecting. A deferred settles once; a second attempt is refused and
// leaves the first outcome in place. The deferred stays allocated after settling, which is what
// makes that check possible.
napi_status settle(napi_deferred deferred, PromiseState state, napi_value value) {
  if (deferred == nullptr || deferred->settled || value == nullptr) {
    return napi_invalid_arg;
  }
  deferred->settled = true;
  deferred->promise->promise = fake_napi::Promise{state, value};
  return napi_ok;
}

}  // namespace

extern "C" {

// Primitive values.

napi_status napi_get_undefined(napi_env env, napi_value* result) {
  // The macro expands inside each function, so __func__ is the name that tests pass to fail() and
  // calls(). It has to be a macro because it returns from the function around it, before any
  // argument is looked at or any state changed.
  FAKE_NAPI_ENTER(env);
  *result = env->undefined();
  return napi_ok;
}

napi_status napi_get_boolean(napi_env env, bool value, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  *result = env->boolean(value);
  return napi_ok;
}

napi_status napi_get_value_bool(napi_env env, napi_value value, bool* result) {
  FAKE_NAPI_ENTER(env);
  // A null value is reported like a value of the wrong type.
  if (value == nullptr || value->type != napi_boolean) {
    return napi_boolean_expected;
  }
  *result = value->boolean;
  return napi_ok;
}

napi_status napi_set_instance_data(node_api_basic_env env, void* data, napi_finalize finalize_cb,
                                   void* /*finalize_hint*/) {
  FAKE_NAPI_ENTER(env);
  // Replaces earlier data without finalizing it. The finalizer runs when the environment is
  // destroyed and gets null as its hint, since the hint is not kept.
  env->instance_data = data;
  env->instance_finalize = finalize_cb;
  return napi_ok;
}

napi_status napi_get_instance_data(node_api_basic_env env, void** data) {
  FAKE_NAPI_ENTER(env);
  *data = env->instance_data;
  return napi_ok;
}

napi_status napi_get_global(napi_env env, napi_value* result) {
  // The same object comes back on each call, so properties set on it stay visible.
  FAKE_NAPI_ENTER(env);
  *result = env->global();
  return napi_ok;
}

napi_status napi_create_uint32(napi_env env, uint32_t value, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  *result = env->number(value);
  return napi_ok;
}

napi_status napi_create_string_utf8(napi_env env, const char* str, size_t length,
                                    napi_value* result) {
  FAKE_NAPI_ENTER(env);
  // A null text is accepted only with length 0 and gives an empty string. With NAPI_AUTO_LENGTH,
  // which is not 0, it is refused.
  if (result == nullptr || (str == nullptr && length != 0)) {
    return napi_invalid_arg;
  }
  *result = env->string(text_of(str, length));
  return napi_ok;
}

// Reading values.

napi_status napi_strict_equals(napi_env env, napi_value lhs, napi_value rhs, bool* result) {
  FAKE_NAPI_ENTER(env);
  if (lhs == nullptr || rhs == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  // Like Node.js, calls that could run JavaScript are refused while an exception is pending. The
  // comparison below is one of handles: undefined equals itself, but two strings created from the
  // same text do not.
  if (env->pending_exception != nullptr) {
    return napi_pending_exception;
  }
  *result = lhs == rhs;
  return napi_ok;
}

napi_status napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  FAKE_NAPI_ENTER(env);
  return answer(value, result, [](const napi_value__& v) { return v.type; });
}

napi_status napi_get_value_uint32(napi_env env, napi_value value, uint32_t* result) {
  FAKE_NAPI_ENTER(env);
  if (value == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  if (value->type != napi_number) {
    return napi_number_expected;
  }
  // Converts as JavaScript's ToUint32 does: 4.9 gives 4, -1 gives 4294967295 and 4294967297 gives
  // 1. The step through int64_t is needed because converting a negative double straight to an
  // unsigned type is undefined in C++. NaN and the infinities give 0.
  const double number = value->number;
  *result = std::isfinite(number) ? static_cast<uint32_t>(static_cast<int64_t>(number)) : 0;
  return napi_ok;
}

napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char* buf, size_t bufsize,
                                       size_t* result) {
  FAKE_NAPI_ENTER(env);
  if (value == nullptr) {
    return napi_invalid_arg;
  }
  if (value->type != napi_string) {
    return napi_string_expected;
  }
  // Without a buffer the call only asks for the length, in bytes and without the terminator, so a
  // caller has to add one byte to hold the whole text.
  if (buf == nullptr) {
    if (result == nullptr) {
      return napi_invalid_arg;
    }
    *result = value->text.size();
    return napi_ok;
  }
  // Recorded before anything is copied, so a test can see how large a buffer was offered, not just
  // how much of it was used.
  env->largest_string_buffer = std::max(env->largest_string_buffer, bufsize);
  // One byte is kept for the terminator: a buffer of 5 receives 4 bytes of a longer text and the
  // null. A buffer of size 0 receives nothing, not even the terminator. The reported length is
  // what was copied, so truncation is not signalled as an error.
  const std::size_t copied = bufsize == 0 ? 0 : std::min(value->text.size(), bufsize - 1);
  std::memcpy(buf, value->text.data(), copied);
  if (bufsize != 0) {
    buf[copied] = '\0';
  }
  if (result != nullptr) {
    *result = copied;
  }
  return napi_ok;
}

napi_status napi_coerce_to_string(napi_env env, napi_value value, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  if (value == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  const auto text = coerced(env, value);
  // Fails only for the kinds coerced() does not model; all others get a new string value.
  if (!text) {
    return napi_string_expected;
  }
  *result = env->string(*text);
  return napi_ok;
}

napi_status napi_is_typedarray(napi_env env, napi_value value, bool* result) {
  FAKE_NAPI_ENTER(env);
  return answer(value, result, [](const napi_value__& v) { return v.typed_array.has_value(); });
}

napi_status napi_get_typedarray_info(napi_env env, napi_value typedarray,
                                     napi_typedarray_type* type, size_t* length, void** data,
                                     napi_value* arraybuffer, size_t* byte_offset) {
  FAKE_NAPI_ENTER(env);
  // Each output below is optional and is skipped when its pointer is null.
  if (typedarray == nullptr || !typedarray->typed_array) {
    return napi_invalid_arg;
  }
  const napi_typedarray_type kind = *typedarray->typed_array;
  if (type != nullptr) {
    *type = kind;
  }
  // The length is given in elements: 12 bytes in a Uint32Array are 3.
  if (length != nullptr) {
    *length = typedarray->bytes.size() / element_size(kind);
  }
  // An empty array reports a null data pointer, so the module has to cope with null and length 0
  // together.
  if (data != nullptr) {
    *data = typedarray->bytes.empty() ? nullptr : typedarray->bytes.data();
  }
  // This is a new plain object on each call and does not hold the array's bytes; the offset is
  // accordingly 0.
  if (arraybuffer != nullptr) {
    *arraybuffer = env->object();
  }
  if (byte_offset != nullptr) {
    *byte_offset = 0;
  }
  return napi_ok;
}

// Objects and functions.

napi_status napi_get_named_property(napi_env env, napi_value object, const char* utf8name,
                                    napi_value* result) {
  FAKE_NAPI_ENTER(env);
  if (utf8name == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  // Checked after the pointers, so a null name is reported as an invalid argument even when the
  // object is wrong as well.
  if (!is_object_like(object)) {
    return napi_object_expected;
  }
  // A missing property is not a failure: it reads as undefined, as in JavaScript.
  napi_value value = env->property(object, utf8name);
  *result = value != nullptr ? value : env->undefined();
  return napi_ok;
}

napi_status napi_set_named_property(napi_env env, napi_value object, const char* utf8name,
                                    napi_value value) {
  FAKE_NAPI_ENTER(env);
  if (utf8name == nullptr || value == nullptr) {
    return napi_invalid_arg;
  }
  if (!is_object_like(object)) {
    return napi_object_expected;
  }
  // Adds the property or replaces the value it had, keeping its place in the order of keys.
  env->set_property(object, utf8name, value);
  return napi_ok;
}

napi_status napi_create_function(napi_env env, const char* utf8name, size_t length,
                                 napi_callback cb, void* data, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  // The name may be null, which gives a function with an empty name.
  if (cb == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = env->function(text_of(utf8name, length), cb, data);
  return napi_ok;
}

napi_status napi_define_class(napi_env env, const char* utf8name, size_t length,
                              napi_callback constructor, void* data, size_t property_count,
                              const napi_property_descriptor* properties, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  // Descriptors are required when the count is above zero but are not installed: the class is
  // represented by its constructor function alone.
  if (utf8name == nullptr || constructor == nullptr || result == nullptr ||
      (property_count > 0 && properties == nullptr)) {
    return napi_invalid_arg;
  }
  *result = env->function(text_of(utf8name, length), constructor, data);
  return napi_ok;
}

napi_status napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc,
                             napi_value* argv, napi_value* this_arg, void** data) {
  FAKE_NAPI_ENTER(env);
  if (cbinfo == nullptr) {
    return napi_invalid_arg;
  }
  if (argc != nullptr) {
    if (argv != nullptr) {
      // *argc is read here as the capacity of argv and only afterwards overwritten with the real
      // number of arguments, so the order matters. With room for 3 and 1 argument passed, argv
      // receives the argument and two undefined values, and *argc becomes 1. Arguments beyond the
      // capacity are counted but not copied.
      for (std::size_t i = 0; i < *argc; ++i) {
        argv[i] = i < cbinfo->arguments.size() ? cbinfo->arguments[i] : env->undefined();
      }
    }
    *argc = cbinfo->arguments.size();
  }
  if (this_arg != nullptr) {
    *this_arg = cbinfo->receiver;
  }
  if (data != nullptr) {
    *data = cbinfo->data;
  }
  return napi_ok;
}

napi_status napi_call_function(napi_env env, napi_value recv, napi_value func, size_t argc,
                               const napi_value* argv, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  if (recv == nullptr || (argc > 0 && argv == nullptr)) {
    return napi_invalid_arg;
  }
  if (func == nullptr || func->type != napi_function) {
    return napi_function_expected;
  }
  // With an exception already pending the function is not run at all.
  if (env->pending_exception != nullptr) {
    return napi_pending_exception;
  }
  napi_value returned = env->call(func, recv, std::vector<napi_value>(argv, argv + argc));
  // Checked again because the callback itself may have thrown; its return value is then dropped
  // and *result is left unwritten.
  if (env->pending_exception != nullptr) {
    return napi_pending_exception;
  }
  // A native callback may return nullptr, which JavaScript sees as undefined.
  if (result != nullptr) {
    *result = returned != nullptr ? returned : env->undefined();
  }
  return napi_ok;
}

// The fake host runs no JavaScript source.
napi_status napi_run_script(napi_env env, napi_value script, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  if (script == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  // Even a valid script ends in a failure, so a caller always takes its error path here; a value
  // that is not a string is told apart by its own status.
  return script->type == napi_string ? napi_generic_failure : napi_string_expected;
}

// Errors and exceptions.

napi_status napi_create_error(napi_env env, napi_value code, napi_value msg, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  if (msg == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  // The code is optional, but if there is one it must be a string just like the message.
  if (msg->type != napi_string || (code != nullptr && code->type != napi_string)) {
    return napi_string_expected;
  }
  *result = code == nullptr ? env->error(msg->text) : env->error(msg->text, code->text);
  return napi_ok;
}

napi_status napi_is_error(napi_env env, napi_value value, bool* result) {
  FAKE_NAPI_ENTER(env);
  return answer(value, result, [](const napi_value__& v) { return v.is_error; });
}

napi_status napi_throw(napi_env env, napi_value error) {
  FAKE_NAPI_ENTER(env);
  if (error == nullptr) {
    return napi_invalid_arg;
  }
  // Any value can be thrown, not only an error object. It takes the place of an exception already
  // pending.
  env->pending_exception = error;
  return napi_ok;
}

napi_status napi_throw_error(napi_env env, const char* code, const char* msg) {
  FAKE_NAPI_ENTER(env);
  if (msg == nullptr) {
    return napi_invalid_arg;
  }
  // Builds the error first; without a code the object has no code property.
  env->pending_exception = code == nullptr ? env->error(msg) : env->error(msg, code);
  return napi_ok;
}

napi_status napi_is_exception_pending(napi_env env, bool* result) {
  FAKE_NAPI_ENTER(env);
  // Answers even while an exception is pending, since finding that out is its purpose.
  if (result == nullptr) {
    return napi_invalid_arg;
  }
  *result = env->pending_exception != nullptr;
  return napi_ok;
}

napi_status napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  // Checked before the exception is taken, so a bad call cannot lose it. Once it is cleared,
  // function calls and settlements are accepted again.
  if (result == nullptr) {
    return napi_invalid_arg;
  }
  *result = env->take_exception();
  return napi_ok;
}

// References: only to objects and functions, as in Node-API version 8.

napi_status napi_create_reference(napi_env env, napi_value value, uint32_t initial_refcount,
                                  napi_ref* result) {
  FAKE_NAPI_ENTER(env);
  // Primitives cannot be referenced, so capturing a thrown string or number ends in
  // napi_invalid_arg.
  if (!is_object_like(value) || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = env->add(napi_ref__{value, initial_refcount});
  return napi_ok;
}

napi_status napi_reference_unref(napi_env env, napi_ref ref, uint32_t* result) {
  FAKE_NAPI_ENTER(env);
  if (ref == nullptr || ref->deleted) {
    return napi_invalid_arg;
  }
  // Releasing more often than was acquired is an error. Reaching zero does not delete the
  // reference; that takes a separate napi_delete_reference, and until then it counts as live.
  if (ref->count == 0) {
    return napi_generic_failure;
  }
  --ref->count;
  if (result != nullptr) {
    *result = ref->count;
  }
  return napi_ok;
}

napi_status napi_delete_reference(node_api_basic_env env, napi_ref ref) {
  FAKE_NAPI_ENTER(env);
  if (ref == nullptr || ref->deleted) {
    return napi_invalid_arg;
  }
  // Only flagged, not freed, so later use of the handle is answered with napi_invalid_arg and
  // live_references() can count what is left.
  ref->deleted = true;
  return napi_ok;
}

napi_status napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result) {
  FAKE_NAPI_ENTER(env);
  // The value is returned even at a count of zero, because the fake never collects objects.
  if (ref == nullptr || ref->deleted || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = ref->value;
  return napi_ok;
}

// Wraps and type tags.

napi_status napi_wrap(napi_env env, napi_value js_object, void* native_object,
                      node_api_basic_finalize finalize_cb, void* finalize_hint, napi_ref* result) {
  FAKE_NAPI_ENTER(env);
  if (!is_object_like(js_object)) {
    return napi_object_expected;
  }
  // An object carries at most one wrap; napi_remove_wrap makes room for another.
  if (js_object->wrap) {
    return napi_invalid_arg;
  }
  js_object->wrap = fake_napi::Wrap{native_object, finalize_cb, finalize_hint};
  // The optional reference starts at count 0, so it does not own the object, but it shows up in
  // live_references() until it is deleted.
  if (result != nullptr) {
    *result = env->add(napi_ref__{js_object, 0});
  }
  return napi_ok;
}

napi_status napi_unwrap(napi_env env, napi_value js_object, void** result) {
  FAKE_NAPI_ENTER(env);
  if (!is_object_like(js_object)) {
    return napi_object_expected;
  }
  // An object without a wrap is an invalid argument, which differs from the status for a value
  // that is no object.
  if (!js_object->wrap || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = js_object->wrap->data;
  return napi_ok;
}

napi_status napi_remove_wrap(napi_env env, napi_value js_object, void** result) {
  FAKE_NAPI_ENTER(env);
  if (!is_object_like(js_object)) {
    return napi_object_expected;
  }
  if (!js_object->wrap) {
    return napi_invalid_arg;
  }
  if (result != nullptr) {
    *result = js_object->wrap->data;
  }
  // The finalizer is dropped without being called, so the native pointer belongs to the caller
  // from here on and teardown will not release it. The pointer is read out above, before the wrap
  // is gone.
  js_object->wrap.reset();
  return napi_ok;
}

napi_status napi_type_tag_object(napi_env env, napi_value value, const napi_type_tag* type_tag) {
  FAKE_NAPI_ENTER(env);
  if (type_tag == nullptr) {
    return napi_invalid_arg;
  }
  if (!is_object_like(value)) {
    return napi_object_expected;
  }
  if (value->type_tag) {
    return napi_invalid_arg;  // an object is tagged once
  }
  // The tag is copied, so the caller's structure need not outlive the call.
  value->type_tag = *type_tag;
  return napi_ok;
}

napi_status napi_check_object_type_tag(napi_env env, napi_value value,
                                       const napi_type_tag* type_tag, bool* result) {
  FAKE_NAPI_ENTER(env);
  if (type_tag == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  // An object without a tag, or with another one, is a valid question answered with false; only a
  // value that is no object is an error. Both halves of the tag have to match.
  if (!is_object_like(value)) {
    return napi_object_expected;
  }
  *result = value->type_tag && value->type_tag->lower == type_tag->lower &&
            value->type_tag->upper == type_tag->upper;
  return napi_ok;
}

// Promises.

napi_status napi_create_promise(napi_env env, napi_deferred* deferred, napi_value* promise) {
  FAKE_NAPI_ENTER(env);
  // Both outputs are required before anything is created. The deferred then points to the promise
  // it will settle.
  if (deferred == nullptr || promise == nullptr) {
    return napi_invalid_arg;
  }
  *promise = env->promise();
  *deferred = env->add(napi_deferred__{*promise});
  return napi_ok;
}

// Like Node.js, a settlement is refused while an exception is pending.
napi_status napi_resolve_deferred(napi_env env, napi_deferred deferred, napi_value resolution) {
  FAKE_NAPI_ENTER(env);
  // A refusal leaves the deferred unsettled, so the caller can clear the exception and settle it
  // afterwards.
  if (env->pending_exception != nullptr) {
    return napi_pending_exception;
  }
  return settle(deferred, PromiseState::kResolved, resolution);
}

napi_status napi_reject_deferred(napi_env env, napi_deferred deferred, napi_value rejection) {
  FAKE_NAPI_ENTER(env);
  if (env->pending_exception != nullptr) {
    return napi_pending_exception;
  }
  // The reason may be any value, not only an error; a null pointer is refused.
  return settle(deferred, PromiseState::kRejected, rejection);
}

// Async work.

napi_status napi_create_async_work(napi_env env, napi_value /*async_resource*/,
                                   napi_value async_resource_name,
                                   napi_async_execute_callback execute,
                                   napi_async_complete_callback complete, void* data,
                                   napi_async_work* result) {
  FAKE_NAPI_ENTER(env);
  // Creating a work does not start it. It has to be queued, and then a test drives it with run(),
  // execute() or run_all().
  if (async_resource_name == nullptr || execute == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  *result = env->add(napi_async_work__{execute, complete, data});
  return napi_ok;
}

napi_status napi_queue_async_work(node_api_basic_env env, napi_async_work work) {
  FAKE_NAPI_ENTER(env);
  // Only a freshly created work can be queued, so the same one never enters the queue twice.
  if (work == nullptr || work->deleted || work->state != WorkState::kCreated) {
    return napi_invalid_arg;
  }
  work->state = WorkState::kQueued;
  // No thread picks the work up: it waits here until the test runs it, which keeps the order of
  // events under the test's control.
  env->queue.push_back(work);
  return napi_ok;
}

napi_status napi_cancel_async_work(node_api_basic_env env, napi_async_work work) {
  FAKE_NAPI_ENTER(env);
  if (work == nullptr || work->deleted) {
    return napi_invalid_arg;
  }
  if (work->state != WorkState::kQueued) {
    return napi_generic_failure;  // started, finished or never queued
  }
  // The work keeps its place in the queue, and its completion still has to be run, with
  // napi_cancelled. Data owned by the work must not be released before that.
  work->state = WorkState::kCancelled;
  return napi_ok;
}

napi_status napi_delete_async_work(napi_env env, napi_async_work work) {
  FAKE_NAPI_ENTER(env);
  if (work == nullptr || work->deleted) {
    return napi_invalid_arg;
  }
  // The entry in the queue stays and is passed over by run_all(); running the work directly aborts
  // the test. A completion may delete its own work.
  work->deleted = true;
  return napi_ok;
}

// Thread-safe functions: calls may come from any thread.

napi_status napi_create_threadsafe_function(
    napi_env env, napi_value func, napi_value /*async_resource*/, napi_value async_resource_name,
    size_t /*max_queue_size*/, size_t initial_thread_count, void* thread_finalize_data,
    napi_finalize thread_finalize_cb, void* context, napi_threadsafe_function_call_js call_js_cb,
    napi_threadsafe_function* result) {
  FAKE_NAPI_ENTER(env);
  // `func` may be null only if a call_js callback does the work in its place. At least one thread
  // has to be announced.
  if (async_resource_name == nullptr || initial_thread_count == 0 || result == nullptr ||
      (func == nullptr && call_js_cb == nullptr)) {
    return napi_invalid_arg;
  }
  if (call_js_cb == nullptr) {
    return napi_generic_failure;  // the fake calls no JavaScript function
  }
  *result = env->add(napi_threadsafe_function__{
      env, call_js_cb, context, thread_finalize_cb, thread_finalize_data, {}, true});
  return napi_ok;
}

napi_status napi_call_threadsafe_function(napi_threadsafe_function func, void* data,
                                          napi_threadsafe_function_call_mode /*is_blocking*/) {
  // Comes before the macro because the environment is reached through the function, so a null
  // function would otherwise be dereferenced.
  if (func == nullptr) {
    return napi_invalid_arg;
  }
  FAKE_NAPI_ENTER(func->env);
  // Only stores the data; the callback runs when the test calls run_calls(). The queue has no
  // limit, so napi_queue_full comes up only as an injected status.
  func->env->call(func, data);
  return napi_ok;
}

napi_status napi_release_threadsafe_function(napi_threadsafe_function func,
                                             napi_threadsafe_function_release_mode /*mode*/) {
  if (func == nullptr) {
    return napi_invalid_arg;
  }
  FAKE_NAPI_ENTER(func->env);
  // Only the call is counted. The function stays usable and is finalized when the environment is
  // destroyed, since no number of threads is tracked.
  return napi_ok;
}

napi_status napi_unref_threadsafe_function(node_api_basic_env env, napi_threadsafe_function func) {
  FAKE_NAPI_ENTER(env);
  if (func == nullptr) {
    return napi_invalid_arg;
  }
  // Noted so that a test can look at it; there is no event loop here that the function could keep
  // alive.
  func->referenced = false;
  return napi_ok;
}

}  // extern "C"
