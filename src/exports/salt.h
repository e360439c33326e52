// genSaltSync and genSalt: a salt string for a cost and a version, made on
// the calling thread or on the host's worker pool.
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// genSalt's background work, exported as a class that cannot be constructed.
struct SaltTask;

// genSaltSync(cost, version = "2b") -> salt string
extern const napi_callback gen_salt_sync;
// genSalt(cost, version = "2b", signal) -> Promise<salt string>
extern const napi_callback gen_salt_js;

}  // namespace bcrypt_native::exports
