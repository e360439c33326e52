// hashSync and hash: a password hashed with bcrypt into a 60-character "2b"
// hash string, on the calling thread or on the host's worker pool.
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// hash's background work, exported as a class that cannot be constructed.
struct HashTask;

// hashSync(password, cost = 12, salt = fresh) -> hash string
extern const napi_callback hash_sync;
// hash(password, cost = 12, salt = fresh, signal) -> Promise<hash string>
extern const napi_callback hash_js;

}  // namespace bcrypt_native::exports
