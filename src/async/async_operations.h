// hash, verify and genSalt: arguments converted on the calling thread, the
// bcrypt work on the host's worker pool, the result through a Promise.
#pragma once

#include <node_api.h>

namespace bcrypt_native::tasks {

// The task kinds, exported as classes that cannot be constructed.
struct HashTask;
struct VerifyTask;
struct SaltTask;

// hash(password, cost = 12, salt = fresh, signal) -> Promise<string>
napi_value hash_js(napi_env env, napi_callback_info info) noexcept;
// verify(password, hash, signal) -> Promise<boolean>
napi_value verify_js(napi_env env, napi_callback_info info) noexcept;
// genSalt(cost, version = "2b", signal) -> Promise<string>
napi_value gen_salt_js(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::tasks
