#include "frame/conversions.h"

#include <utility>

#include "frame/error_texts.h"
#include "frame/string_fetch.h"
#include "frame/value_rendering.h"
#include "frame/value_type.h"
#include "napi/make_string.h"

namespace bcrypt_native::frame {
namespace {

// A failed string fetch: the status of the fetch, the value rendered.
AddonError string_failure(napi_env env, napi_value value, StringFetchFailure failure) noexcept {
  BCRYPT_RETURN_IF_ERROR(type_of(env, value));
  BCRYPT_ASSIGN_OR_RETURN(auto rendering, render_value(env, value, convert_string));
  const std::string_view prefix = failure.step == StringFetchFailure::Step::kLength
                                      ? texts::kStringConversionFailed
                                      : texts::kStringCopyFailed;
  return AddonError(failure.status, join({prefix, rendering, texts::kIntoString}));
}

}  // namespace

Outcome<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept {
  std::uint32_t result = 0;
  const napi_status status = napi_get_value_uint32(env, value, &result);
  if (status == napi_ok) {
    return result;
  }
  BCRYPT_ASSIGN_OR_RETURN(auto type, type_of(env, value));
  return AddonError(status,
                    join({texts::kNumberConversionFailed, type_name(type), texts::kIntoUint32}));
}

Outcome<SecretBytes> convert_string(napi_env env, napi_value value) noexcept {
  auto fetched = fetch_string(env, value);
  if (!fetched.ok()) {
    return string_failure(env, value, fetched.error());
  }
  return std::move(fetched).value();
}

Outcome<bool> is_absent(napi_env env, napi_value value) noexcept {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return AddonError(status, texts::kOptionalProbeFailed);
  }
  return type == napi_undefined || type == napi_null;
}

Outcome<napi_value> string_result(napi_env env, std::string_view text) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi::make_string(env, text, &result);
  if (status != napi_ok) {
    return AddonError(status, texts::kStringResultFailed);
  }
  return result;
}

Outcome<napi_value> boolean_result(napi_env env, bool flag) noexcept {
  napi_value result = nullptr;
  const napi_status status = napi_get_boolean(env, flag, &result);
  if (status != napi_ok) {
    return AddonError(status, texts::kBooleanResultFailed);
  }
  return result;
}

}  // namespace bcrypt_native::frame
