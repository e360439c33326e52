// verifySync and verify: a password checked against a stored hash string,
// on the calling thread or on the host's worker pool.
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// verify's background work, exported as a class that cannot be constructed.
struct VerifyTask;

// verifySync(password, hash) -> boolean
extern const napi_callback verify_sync;
// verify(password, hash, signal) -> Promise<boolean>
extern const napi_callback verify_js;

}  // namespace bcrypt_native::exports
