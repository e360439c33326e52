// A JavaScript string from UTF-8 bytes and their length.
#pragma once

#include <node_api.h>

#include <string_view>

namespace bcrypt_native::napi {

[[nodiscard]] inline napi_status make_string(napi_env env, std::string_view text,
                                             napi_value* out) noexcept {
  return napi_create_string_utf8(env, text.data(), text.size(), out);
}

}  // namespace bcrypt_native::napi
