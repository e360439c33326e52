// verifySync and verify: a password checked against a stored hash string,
// on the calling thread or on the host's worker pool.
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// verify's background work, exported as a class that cannot be constructed.
struct VerifyTask;

// verifySync(password, hash) -> boolean
napi_value verify_sync(napi_env env, napi_callback_info info) noexcept;
// verify(password, hash, signal) -> Promise<boolean>
napi_value verify_js(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::exports
