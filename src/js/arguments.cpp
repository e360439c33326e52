/*
 * Reads a call's arguments and receiver into storage the caller provides, turning a failed read
 * into an AddonError that keeps its status.
 */
#include "frame/arguments.h"

#include "frame/error_texts.h"

namespace bcrypt_native::frame {

Outcome<Done> fetch_into(napi_env env, napi_callback_info info, std::size_t count,
                         napi_value* values, napi_value* receiver) noexcept {
  // Goes in as the capacity of values and comes back as the number of arguments passed, which is
  // not needed here.
  std::size_t argc = count;
  const napi_status status = napi_get_cb_info(env, info, &argc, values, receiver, nullptr);
  if (status != napi_ok) {
    return AddonError(status, texts::kFetchArgumentsFailed);
  }
  return Done{};
}

}  // namespace bcrypt_native::frame
