// The call frame that every exported function shares: fetching arguments,
// converting them strictly in order into native values, and converting
// results back. Every conversion gives its value or an AddonError.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/memory.h"
#include "module/errors.h"
#include "module/node_api.h"

namespace bcrypt_native::addon {

using Bytes = std::span<const std::uint8_t>;

template <std::size_t N>
struct Arguments {
  std::array<napi_value, N> values{};
  napi_value receiver = nullptr;
  napi_value operator[](std::size_t index) const noexcept { return values[index]; }
};

[[nodiscard]] Outcome<Done> fetch_raw(napi_env env, napi_callback_info info, std::size_t count,
                                      napi_value* values, napi_value* receiver) noexcept;

// Exactly N slots; arguments not passed read as undefined, extra ones are ignored.
template <std::size_t N>
[[nodiscard]] Outcome<Arguments<N>> fetch_arguments(napi_env env,
                                                    napi_callback_info info) noexcept {
  Arguments<N> arguments;
  auto fetched = fetch_raw(env, info, N, arguments.values.data(), &arguments.receiver);
  if (!fetched.ok()) {
    return std::move(fetched).error();
  }
  return arguments;
}

// A password, hash or salt argument: a string's UTF-8 bytes or the bytes of an
// unsigned 8-bit typed array. A borrowed view is valid only during the call;
// owned bytes are wiped when released; a referenced array also keeps the
// JavaScript array alive until released on the JavaScript thread.
class PasswordInput {
 public:
  [[nodiscard]] static PasswordInput borrowed(Bytes view) noexcept;
  [[nodiscard]] static PasswordInput owned(SecretBytes bytes) noexcept;
  [[nodiscard]] static PasswordInput referenced(Reference array, Bytes view) noexcept;

  [[nodiscard]] Bytes bytes() const noexcept { return view_; }
  // The reference to a byte array, empty for the other forms.
  [[nodiscard]] Reference& array_reference() noexcept { return array_; }

 private:
  Bytes view_;
  SecretBytes owned_;
  Reference array_;
};

// String first, then a byte array read in place (sync functions, salts).
[[nodiscard]] Outcome<PasswordInput> convert_password_string_first(napi_env env,
                                                                   napi_value value) noexcept;
// A byte array held by a reference (and copied), then a string copied.
[[nodiscard]] Outcome<PasswordInput> convert_password_bytes_first(napi_env env,
                                                                  napi_value value) noexcept;

[[nodiscard]] Outcome<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept;

// Only a JavaScript string converts; no coercion.
[[nodiscard]] Outcome<SecretBytes> convert_string(napi_env env, napi_value value) noexcept;

// undefined and null are absent; anything else goes through `convert`.
// Gives the probe's failure when the type cannot be asked.
[[nodiscard]] Outcome<bool> is_absent(napi_env env, napi_value value) noexcept;

template <class Convert>
[[nodiscard]] auto convert_optional(napi_env env, napi_value value, Convert convert) noexcept
    -> Outcome<std::optional<std::remove_cvref_t<decltype(convert(env, value).value())>>> {
  using Value = std::remove_cvref_t<decltype(convert(env, value).value())>;
  auto absent = is_absent(env, value);
  if (!absent.ok()) {
    return std::move(absent).error();
  }
  if (absent.value()) {
    return std::optional<Value>{};
  }
  auto converted = convert(env, value);
  if (!converted.ok()) {
    return std::move(converted).error();
  }
  return std::optional<Value>(std::move(converted).value());
}

[[nodiscard]] Outcome<napi_value> string_result(napi_env env, std::string_view text) noexcept;
[[nodiscard]] Outcome<napi_value> boolean_result(napi_env env, bool flag) noexcept;

// The text that names a value in a string-conversion message.
[[nodiscard]] Outcome<String> render_value(napi_env env, napi_value value) noexcept;

// "Undefined", "Null", ... as napi_typeof names them; "Unknown" for others.
[[nodiscard]] std::string_view type_name(napi_valuetype type) noexcept;

// Ends an exported function: the value, or a thrown error and no value.
[[nodiscard]] napi_value finish(napi_env env, Outcome<napi_value> outcome) noexcept;

}  // namespace bcrypt_native::addon
