#include "js/conversions.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "common/secure_wipe.h"
#include "common/utf8.h"

#if defined(__wasm__)
// The module's memory holds no view of a JavaScript array: the host copies
// `length` bytes from `offset` of the array `value` to `out`. Returns 0, or
// -1 where the array no longer has them.
extern "C" __attribute__((import_module("bcrypt_native"), import_name("copy_array_bytes")))
std::int32_t
bn_copy_array_bytes(napi_env env, napi_value value, std::size_t offset, std::uint8_t* out,
                    std::size_t length);
#endif

namespace bcrypt_native::js {

Result<Done> fetch_into(napi_env env, napi_callback_info info, std::size_t count,
                        napi_value* values, napi_value* receiver) noexcept {
  std::size_t argc = count;
  const napi_status status = napi_get_cb_info(env, info, &argc, values, receiver, nullptr);
  if (status != napi_ok) {
    return AddonError(status, texts::kFetchArgumentsFailed);
  }
  return Done{};
}

Result<napi_valuetype> type_of(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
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
    default:
      return "Unknown";
  }
}

Result<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept {
  std::uint32_t result = 0;
  const napi_status status = napi_get_value_uint32(env, value, &result);
  if (status == napi_ok) {
    return result;
  }
  BCRYPT_ASSIGN_OR_RETURN(auto type, type_of(env, value));
  return AddonError(status,
                    join({texts::kNumberConversionFailed, type_name(type), texts::kIntoUint32}));
}

namespace {

// Rendering a value fetches strings (a coerced value, a JSON text, a
// function's name) with the full string conversion, whose own failure
// renders a value again: the two call each other, so they live together.

Result<String> converted_text(napi_env env, napi_value value) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto text, convert_string(env, value));
  return String(text.text());
}

Result<String> coerced_text(napi_env env, napi_value value) noexcept {
  napi_value text = nullptr;
  const napi_status status = napi_coerce_to_string(env, value, &text);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return converted_text(env, text);
}

Result<napi_value> named_property(napi_env env, napi_value object, const char* name,
                                  std::string_view failure) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_named_property(env, object, name, &result);
  if (status != napi_ok) {
    return AddonError(status, failure);
  }
  return result;
}

Result<napi_value> json_stringify(napi_env env) noexcept {
  napi_value global = nullptr;
  const napi_status status = napi_get_global(env, &global);
  if (status != napi_ok) {
    return AddonError(status, texts::kGetGlobalFailed);
  }
  BCRYPT_ASSIGN_OR_RETURN(auto json,
                          named_property(env, global, "JSON", texts::kGetPropertyFailed));
  return named_property(env, json, "stringify", texts::kGetPropertyFailed);
}

// JSON.stringify(value) with `this` undefined; a throw is captured.
Result<String> json_text(napi_env env, napi_value value) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto stringify, json_stringify(env));
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return AddonError(status, texts::kGetUndefinedFailed);
  }
  napi_value result = nullptr;
  status = napi_call_function(env, undefined, stringify, 1, &value, &result);
  if (status != napi_ok) {
    if (auto thrown = capture_if_pending(env)) {
      return std::move(*thrown);
    }
    return AddonError(status, texts::kCallFunctionFailed);
  }
  return converted_text(env, result);
}

Result<String> function_rendering(napi_env env, napi_value function) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto name,
                          named_property(env, function, "name", texts::kGetFunctionNameFailed));
  BCRYPT_ASSIGN_OR_RETURN(auto text, converted_text(env, name));
  const std::string_view shown = text.empty() ? std::string_view("anonymous") : text;
  return join({"function ", shown, "(..) "});
}

Result<String> render_value(napi_env env, napi_value value) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto type, type_of(env, value));
  const std::string_view name = type_name(type);
  switch (type) {
    case napi_boolean:
    case napi_number: {
      BCRYPT_ASSIGN_OR_RETURN(auto text, coerced_text(env, value));
      return join({name, " ", text, " "});
    }
    case napi_object: {
      BCRYPT_ASSIGN_OR_RETURN(auto json, json_text(env, value));
      return join({"Object ", json});
    }
    case napi_function:
      return function_rendering(env, value);
    default:
      return String(name);
  }
}

// A failed string fetch: the status of the fetch, the value rendered.
AddonError string_failure(napi_env env, napi_value value, StringFetchFailure failure) noexcept {
  BCRYPT_RETURN_IF_ERROR(type_of(env, value));
  BCRYPT_ASSIGN_OR_RETURN(auto rendering, render_value(env, value));
  const std::string_view prefix = failure.step == StringFetchFailure::Step::kLength
                                      ? texts::kStringConversionFailed
                                      : texts::kStringCopyFailed;
  return AddonError(failure.status, join({prefix, rendering, texts::kIntoString}));
}

}  // namespace

Result<SecretBytes> convert_string(napi_env env, napi_value value) noexcept {
  auto fetched = fetch_string(env, value);
  if (!fetched.ok()) {
    return string_failure(env, value, fetched.error());
  }
  return std::move(fetched).value();
}

Result<bool> is_absent(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return AddonError(status, texts::kOptionalProbeFailed);
  }
  return type == napi_undefined || type == napi_null;
}

Result<napi_value> string_result(napi_env env, std::string_view text) noexcept {
  napi_value result = nullptr;
  const napi_status status = make_string(env, text, &result);
  if (status != napi_ok) {
    return AddonError(status, texts::kStringResultFailed);
  }
  return result;
}

Result<napi_value> boolean_result(napi_env env, bool flag) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_boolean(env, flag, &result);
  if (status != napi_ok) {
    return AddonError(status, texts::kBooleanResultFailed);
  }
  return result;
}

// Byte arguments.

namespace {

using Length = ByteArgument::Length;

AddonError none_of_these_types(std::string_view first, std::string_view second) noexcept {
  const String reason = join({texts::kNoneOfTheseTypes, first, "`, `", second, "`, "});
  return AddonError(Status::kInvalidArg, reason);
}

bool is_string(napi_env env, napi_value value) noexcept {
  auto type = type_of(env, value);
  return type.ok() && type.value() == napi_string;
}

bool is_typed_array(napi_env env, napi_value value) noexcept {
  bool result = false;
  return napi_is_typedarray(env, value, &result) == napi_ok && result;
}

// The longest UTF-8 sequence.
constexpr std::size_t kLongestSequence = 4;

// Of a byte array of `size` bytes: how many its use reads, and its Length
// (with the UTF-8 verdict that its use asks for, which `is_utf8` gives by
// reading the whole array, only where it is asked).
std::size_t read_size(std::size_t size, ByteUse use) noexcept {
  return size < use.limit ? size : use.limit;
}

template <class IsUtf8>
Length length_of(std::size_t size, ByteUse use, IsUtf8 is_utf8) noexcept {
  if (size <= use.limit) {
    return Length::kWhole;
  }
  if (use.overlong_utf8 && !is_utf8()) {
    return Length::kOverlongNotUtf8;
  }
  return Length::kOverlong;
}

// What a use reads of an unsigned 8-bit typed array: a view of its bytes in
// place, or (in WebAssembly) a copy of them.
struct ArrayPart {
  Bytes view;
  Length length = Length::kWhole;
  SecretBytes copy;
};

#if !defined(__wasm__)

// The data of an unsigned 8-bit typed array, or nothing for any other value.
std::optional<ArrayPart> read_array(napi_env env, napi_value value, ByteUse use) noexcept {
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    return std::nullopt;
  }
  const Bytes whole(static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : length);
  return ArrayPart{whole.first(read_size(whole.size(), use)),
                   length_of(whole.size(), use, [&] { return is_valid_utf8(whole); }),
                   {}};
}

#else

// Whether the array's `length` bytes are valid UTF-8, read piece by piece
// into one bounded buffer: the array is never copied whole.
bool array_is_utf8(napi_env env, napi_value value, std::size_t length) noexcept {
  constexpr std::size_t kPiece = 64 * 1024;
  SecretBytes buffer = SecretBytes::zeroed(kPiece + kLongestSequence);
  std::size_t carried = 0;  // the unfinished sequence the last piece ended with
  for (std::size_t offset = 0; offset < length;) {
    const std::size_t piece = length - offset < kPiece ? length - offset : kPiece;
    if (bn_copy_array_bytes(env, value, offset, buffer.data() + carried, piece) != 0) {
      return false;
    }
    offset += piece;
    const auto whole = complete_utf8_prefix(Bytes(buffer.data(), carried + piece));
    if (!whole) {
      return false;
    }
    carried = carried + piece - *whole;
    std::memmove(buffer.data(), buffer.data() + *whole, carried);
  }
  return carried == 0;
}

// The bytes its use reads of an unsigned 8-bit typed array, copied, or
// nothing for any other value.
std::optional<ArrayPart> read_array(napi_env env, napi_value value, ByteUse use) noexcept {
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  if (napi_get_typedarray_info(env, value, &type, &length, nullptr, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    return std::nullopt;
  }
  ArrayPart part;
  part.copy = SecretBytes::zeroed(read_size(length, use));
  if (part.copy.size() > 0 &&
      bn_copy_array_bytes(env, value, 0, part.copy.data(), part.copy.size()) != 0) {
    return std::nullopt;
  }
  part.view = part.copy.bytes();
  part.length = length_of(length, use, [&] { return array_is_utf8(env, value, length); });
  return part;
}

#endif

// A string's first min(length, limit) UTF-8 bytes, exactly as converting the
// whole string gives them, from one conversion into a buffer of `limit`
// bytes and a sequence more. A host fills a bounded buffer with whole
// characters (or cuts the last one): either way every character that starts
// before `limit` fits whole, and only what comes after it may differ from the
// whole conversion (a surrogate pair that no longer fits may come out as
// U+FFFD, or cut). Hence also: more than `limit` bytes written, the string
// has more than `limit`.
std::optional<ByteArgument> string_prefix(napi_env env, napi_value value,
                                          std::size_t limit) noexcept {
  SecretBytes buffer = SecretBytes::zeroed(limit + kLongestSequence + 1);
  std::size_t written = 0;
  if (napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(buffer.data()), buffer.size(),
                                 &written) != napi_ok) {
    return std::nullopt;
  }
  const bool overlong = written > limit;
  const std::size_t kept = overlong ? limit : written;
  secure_wipe(buffer.data() + kept, buffer.size() - kept);
  buffer.truncate(kept);
  return ByteArgument::owned(std::move(buffer), overlong ? Length::kOverlong : Length::kWhole);
}

std::optional<ByteArgument> try_string(napi_env env, napi_value value, ByteUse use) noexcept {
  if (!is_string(env, value)) {
    return std::nullopt;
  }
  return string_prefix(env, value, use.limit);
}

std::optional<ByteArgument> try_borrowed_bytes(napi_env env, napi_value value,
                                               ByteUse use) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  auto part = read_array(env, value, use);
  if (!part) {
    return std::nullopt;
  }
  if (part->copy.size() > 0) {
    return ByteArgument::owned(std::move(part->copy), part->length);
  }
  return ByteArgument::borrowed(part->view, part->length);
}

std::optional<ByteArgument> try_referenced_bytes(napi_env env, napi_value value,
                                                 ByteUse use) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  napi::Reference reference;
  if (napi::Reference::create(env, value, reference) != napi_ok) {
    return std::nullopt;
  }
  auto part = read_array(env, value, use);
  if (!part) {
    reference.discard();
    return std::nullopt;
  }
  return ByteArgument::referenced(std::move(reference), part->view, part->length);
}

// One way of reading the argument, and the name of what it accepts.
struct Alternative {
  std::optional<ByteArgument> (*attempt)(napi_env env, napi_value value, ByteUse use) noexcept;
  std::string_view type_name;
};

// The first alternative that accepts the value; each attempt's own failure
// is dropped, and the error names both alternatives in the order tried.
Result<ByteArgument> first_that_fits(napi_env env, napi_value value, ByteUse use, Alternative first,
                                     Alternative second) noexcept {
  for (const Alternative& alternative : {first, second}) {
    if (auto input = alternative.attempt(env, value, use)) {
      return std::move(*input);
    }
  }
  return none_of_these_types(first.type_name, second.type_name);
}

}  // namespace

ByteArgument ByteArgument::borrowed(Bytes view, Length length) noexcept {
  ByteArgument input;
  input.view_ = view;
  input.length_ = length;
  return input;
}

ByteArgument ByteArgument::owned(SecretBytes bytes, Length length) noexcept {
  ByteArgument input;
  input.owned_ = std::move(bytes);
  input.view_ = input.owned_.bytes();
  input.length_ = length;
  return input;
}

SecretBytes ByteArgument::take_bytes() noexcept {
  view_ = Bytes();
  return std::move(owned_);
}

ByteArgument ByteArgument::referenced(napi::Reference array, Bytes view, Length length) noexcept {
  // The copy keeps the bytes the array held at the call, whatever JavaScript
  // does with the array (change, detach, transfer) before the task runs.
  ByteArgument input = owned(SecretBytes::copy_of(view), length);
  input.array_ = std::move(array);
  return input;
}

Result<ByteArgument> convert_string_first(napi_env env, napi_value value, ByteUse use) noexcept {
  return first_that_fits(env, value, use, {try_string, texts::kStringTypeName},
                         {try_borrowed_bytes, texts::kByteArrayTypeName});
}

Result<ByteArgument> convert_bytes_first(napi_env env, napi_value value, ByteUse use) noexcept {
  return first_that_fits(env, value, use, {try_referenced_bytes, texts::kByteArrayTypeName},
                         {try_string, texts::kStringTypeName});
}

}  // namespace bcrypt_native::js
