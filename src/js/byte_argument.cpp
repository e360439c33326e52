#include "js/byte_argument.h"

#include <optional>
#include <string_view>
#include <utility>

#include "js/conversions.h"

namespace bcrypt_native::js {
namespace {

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

// The data of an unsigned 8-bit typed array, or nothing for any other value.
std::optional<Bytes> byte_array_view(napi_env env, napi_value value) noexcept {
  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    return std::nullopt;
  }
  return Bytes(static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : length);
}

std::optional<ByteArgument> try_string(napi_env env, napi_value value) noexcept {
  if (!is_string(env, value)) {
    return std::nullopt;
  }
  auto text = convert_string(env, value);
  if (!text.ok()) {
    return std::nullopt;
  }
  return ByteArgument::owned(std::move(text).value());
}

std::optional<ByteArgument> try_borrowed_bytes(napi_env env, napi_value value) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  auto view = byte_array_view(env, value);
  if (!view) {
    return std::nullopt;
  }
  return ByteArgument::borrowed(*view);
}

std::optional<ByteArgument> try_referenced_bytes(napi_env env, napi_value value) noexcept {
  if (!is_typed_array(env, value)) {
    return std::nullopt;
  }
  napi::Reference reference;
  if (napi::Reference::create(env, value, reference) != napi_ok) {
    return std::nullopt;
  }
  auto view = byte_array_view(env, value);
  if (!view) {
    reference.discard();
    return std::nullopt;
  }
  return ByteArgument::referenced(std::move(reference), *view);
}

// One way of reading the argument, and the name of what it accepts.
struct Alternative {
  std::optional<ByteArgument> (*attempt)(napi_env env, napi_value value) noexcept;
  std::string_view type_name;
};

// The first alternative that accepts the value; each attempt's own failure
// is dropped, and the error names both alternatives in the order tried.
Result<ByteArgument> first_that_fits(napi_env env, napi_value value, Alternative first,
                                     Alternative second) noexcept {
  for (const Alternative& alternative : {first, second}) {
    if (auto input = alternative.attempt(env, value)) {
      return std::move(*input);
    }
  }
  return none_of_these_types(first.type_name, second.type_name);
}

}  // namespace

ByteArgument ByteArgument::borrowed(Bytes view) noexcept {
  ByteArgument input;
  input.view_ = view;
  return input;
}

ByteArgument ByteArgument::owned(SecretBytes bytes) noexcept {
  ByteArgument input;
  input.owned_ = std::move(bytes);
  input.view_ = input.owned_.bytes();
  return input;
}

SecretBytes ByteArgument::take_bytes() noexcept {
  view_ = Bytes();
  return std::move(owned_);
}

ByteArgument ByteArgument::referenced(napi::Reference array, Bytes view) noexcept {
  // The copy keeps the bytes the array held at the call, whatever JavaScript
  // does with the array (change, detach, transfer) before the task runs.
  ByteArgument input = owned(SecretBytes::copy_of(view));
  input.array_ = std::move(array);
  return input;
}

Result<ByteArgument> convert_string_first(napi_env env, napi_value value) noexcept {
  return first_that_fits(env, value, {try_string, texts::kStringTypeName},
                         {try_borrowed_bytes, texts::kByteArrayTypeName});
}

Result<ByteArgument> convert_bytes_first(napi_env env, napi_value value) noexcept {
  return first_that_fits(env, value, {try_referenced_bytes, texts::kByteArrayTypeName},
                         {try_string, texts::kStringTypeName});
}

}  // namespace bcrypt_native::js
