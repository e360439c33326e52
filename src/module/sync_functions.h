// hashSync, verifySync and genSaltSync: their whole work runs on the calling
// JavaScript thread, and they return the result or throw.
#pragma once

#include <node_api.h>

namespace bcrypt_native::addon {

// hashSync(password, cost = 12, salt = fresh) -> 60-character "2b" hash string
napi_value hash_sync(napi_env env, napi_callback_info info) noexcept;
// verifySync(password, hash) -> boolean
napi_value verify_sync(napi_env env, napi_callback_info info) noexcept;
// genSaltSync(cost, version = "2b") -> salt string
napi_value gen_salt_sync(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::addon
