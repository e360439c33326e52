// The UTF-8 bytes of a JavaScript string, fetched in two calls (length, then
// copy). Only a string converts: no coercion. This is the bare fetch; the
// conversion that explains a failure is convert_string (frame/conversions.h).
#pragma once

#include <node_api.h>

#include <cstdint>

#include "common/memory.h"
#include "common/result.h"

namespace bcrypt_native::frame {

struct StringFetchFailure {
  enum class Step : std::uint8_t { kLength, kCopy };
  Step step;
  napi_status status;
};

[[nodiscard]] Result<SecretBytes, StringFetchFailure> fetch_string(napi_env env,
                                                                   napi_value value) noexcept;

}  // namespace bcrypt_native::frame
