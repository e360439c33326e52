#include "async/async_operations.h"

namespace bcrypt_native::tasks {
namespace {

napi_value not_implemented(napi_env env) noexcept {
  static_cast<void>(napi_throw_error(env, nullptr, "not implemented yet"));
  return nullptr;
}

}  // namespace

napi_value hash_js(napi_env env, napi_callback_info /*info*/) noexcept {
  return not_implemented(env);
}
napi_value verify_js(napi_env env, napi_callback_info /*info*/) noexcept {
  return not_implemented(env);
}
napi_value gen_salt_js(napi_env env, napi_callback_info /*info*/) noexcept {
  return not_implemented(env);
}

}  // namespace bcrypt_native::tasks
