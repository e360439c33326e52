// The call frame's conversions: the argument fetch that every exported
// function starts with, typed conversions of arguments and results, and how
// an offending value is written into a string-conversion message. Each gives
// its value or an AddonError that names the failed step.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/memory.h"
#include "js/errors.h"

namespace bcrypt_native::js {

// Exactly N slots: arguments not passed read as undefined, extra ones are
// ignored.
template <std::size_t N>
struct Arguments {
  std::array<napi_value, N> values{};
  napi_value receiver = nullptr;
  napi_value operator[](std::size_t index) const noexcept { return values[index]; }
};

[[nodiscard]] Result<Done> fetch_into(napi_env env, napi_callback_info info, std::size_t count,
                                      napi_value* values, napi_value* receiver) noexcept;

template <std::size_t N>
[[nodiscard]] Result<Arguments<N>> fetch_arguments(napi_env env, napi_callback_info info) noexcept {
  Arguments<N> arguments;
  BCRYPT_RETURN_IF_ERROR(fetch_into(env, info, N, arguments.values.data(), &arguments.receiver));
  return arguments;
}

// The probe's failure carries its status and an empty reason.
[[nodiscard]] Result<napi_valuetype> type_of(napi_env env, napi_value value) noexcept;

// "Undefined", "Null", ... as napi_typeof names them; "Unknown" for others.
[[nodiscard]] std::string_view type_name(napi_valuetype type) noexcept;

[[nodiscard]] Result<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept;

// Only a JavaScript string converts; no coercion. A failure's message shows
// the value: its type name, with its text for a boolean or number, its JSON
// text for an object, its name for a function.
[[nodiscard]] Result<SecretBytes> convert_string(napi_env env, napi_value value) noexcept;

// undefined and null are absent. Gives the probe's failure when the type
// cannot be asked.
[[nodiscard]] Result<bool> is_absent(napi_env env, napi_value value) noexcept;

// Absent, or what `convert` gives for the value.
template <class Convert>
[[nodiscard]] auto convert_optional(napi_env env, napi_value value, Convert convert) noexcept
    -> Result<std::optional<std::remove_cvref_t<decltype(convert(env, value).value())>>> {
  using Value = std::remove_cvref_t<decltype(convert(env, value).value())>;
  BCRYPT_ASSIGN_OR_RETURN(const bool absent, is_absent(env, value));
  if (absent) {
    return std::optional<Value>{};
  }
  BCRYPT_ASSIGN_OR_RETURN(auto converted, convert(env, value));
  return std::optional<Value>(std::move(converted));
}

// A JavaScript string from UTF-8 bytes and their length.
[[nodiscard]] inline napi_status make_string(napi_env env, std::string_view text,
                                             napi_value* out) noexcept {
  return napi_create_string_utf8(env, text.data(), text.size(), out);
}

[[nodiscard]] Result<napi_value> string_result(napi_env env, std::string_view text) noexcept;
[[nodiscard]] Result<napi_value> boolean_result(napi_env env, bool flag) noexcept;

}  // namespace bcrypt_native::js
