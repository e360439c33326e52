// Typed conversions of arguments and results. Each gives its value or an
// AddonError that names the failed step.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/memory.h"
#include "frame/addon_error.h"

namespace bcrypt_native::frame {

[[nodiscard]] Outcome<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept;

// Only a JavaScript string converts; no coercion.
[[nodiscard]] Outcome<SecretBytes> convert_string(napi_env env, napi_value value) noexcept;

// undefined and null are absent. Gives the probe's failure when the type
// cannot be asked.
[[nodiscard]] Outcome<bool> is_absent(napi_env env, napi_value value) noexcept;

// Absent, or what `convert` gives for the value.
template <class Convert>
[[nodiscard]] auto convert_optional(napi_env env, napi_value value, Convert convert) noexcept
    -> Outcome<std::optional<std::remove_cvref_t<decltype(convert(env, value).value())>>> {
  using Value = std::remove_cvref_t<decltype(convert(env, value).value())>;
  BCRYPT_ASSIGN_OR_RETURN(const bool absent, is_absent(env, value));
  if (absent) {
    return std::optional<Value>{};
  }
  BCRYPT_ASSIGN_OR_RETURN(auto converted, convert(env, value));
  return std::optional<Value>(std::move(converted));
}

[[nodiscard]] Outcome<napi_value> string_result(napi_env env, std::string_view text) noexcept;
[[nodiscard]] Outcome<napi_value> boolean_result(napi_env env, bool flag) noexcept;

}  // namespace bcrypt_native::frame
