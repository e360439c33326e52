// The six exported functions and the three task kinds behind the Promise
// ones, as registration.cpp installs them (export_list.inc).
#pragma once

#include <node_api.h>

namespace bcrypt_native::exports {

// The background work of hash, verify and genSalt, each exported as a class
// that cannot be constructed.
struct HashTask;
struct VerifyTask;
struct SaltTask;

// hashSync(password, cost = 12, salt = fresh) -> hash string
extern const napi_callback hash_sync;
// hash(password, cost = 12, salt = fresh, signal) -> Promise<hash string>
extern const napi_callback hash_js;

// verifySync(password, hash) -> boolean
extern const napi_callback verify_sync;
// verify(password, hash, signal) -> Promise<boolean>
extern const napi_callback verify_js;

// genSaltSync(cost, version = "2b") -> salt string
extern const napi_callback gen_salt_sync;
// genSalt(cost, version = "2b", signal) -> Promise<salt string>
extern const napi_callback gen_salt_js;

}  // namespace bcrypt_native::exports
