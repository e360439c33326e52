// genSaltSync and genSalt: a salt string for a cost and a version, made on
// the calling thread or on the host's worker pool.
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// genSalt's background work, exported as a class that cannot be constructed.
struct SaltTask;

// genSaltSync(cost, version = "2b") -> salt string
napi_value gen_salt_sync(napi_env env, napi_callback_info info) noexcept;
// genSalt(cost, version = "2b", signal) -> Promise<salt string>
napi_value gen_salt_js(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::exports
