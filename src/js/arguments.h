// The argument fetch that every exported function starts with: exactly N
// slots; arguments not passed read as undefined, extra ones are ignored.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>

#include "frame/addon_error.h"

namespace bcrypt_native::frame {

template <std::size_t N>
struct Arguments {
  std::array<napi_value, N> values{};
  napi_value receiver = nullptr;
  napi_value operator[](std::size_t index) const noexcept { return values[index]; }
};

[[nodiscard]] Outcome<Done> fetch_into(napi_env env, napi_callback_info info, std::size_t count,
                                       napi_value* values, napi_value* receiver) noexcept;

template <std::size_t N>
[[nodiscard]] Outcome<Arguments<N>> fetch_arguments(napi_env env,
                                                    napi_callback_info info) noexcept {
  Arguments<N> arguments;
  BCRYPT_RETURN_IF_ERROR(fetch_into(env, info, N, arguments.values.data(), &arguments.receiver));
  return arguments;
}

}  // namespace bcrypt_native::frame
