/*
 * Copies a JavaScript string into a wiping buffer by measuring it first, and reports which of the
 * two calls failed.
 */
#include "frame/string_fetch.h"

#include <cstddef>
#include <limits>

#include "common/fatal.h"

namespace bcrypt_native::frame {

Result<SecretBytes, StringFetchFailure> fetch_string(napi_env env, napi_value value) noexcept {
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) {
    return StringFetchFailure{StringFetchFailure::Step::kLength, status};
  }
  // Rules out a wrap in length + 1, the size that makes room for the terminating NUL.
  check(length < static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()),
        "string length overflows");
  SecretBytes buffer = SecretBytes::zeroed(length + 1);
  std::size_t written = 0;
  status = napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(buffer.data()),
                                      length + 1, &written);
  if (status != napi_ok) {
    return StringFetchFailure{StringFetchFailure::Step::kCopy, status};
  }
  // Drops that NUL: 3 bytes of text use a buffer of 4, cut back to 3.
  buffer.truncate(written);
  return buffer;
}

}  // namespace bcrypt_native::frame
