// The six exported functions and the three task kinds behind the Promise
// ones, as registration.cpp installs them (export_list.inc). Each family
// (hash.cpp, verify.cpp, salt.cpp) is an arguments reader for both kinds of
// call, the synchronous computation and the task kind; the bodies around
// them are the same for all: sync_call below, async::promise_call.
#pragma once

#include <node_api.h>

#include "js/conversions.h"
#include "js/errors.h"
#include "password/bcrypt_types.h"

namespace bcrypt_native::exports {

// The body of every synchronous function: its arguments read, its outcome
// computed at once by `compute`, and made a JavaScript value as the task kind
// makes its Promise's.
template <class Task, auto read_arguments, auto compute>
[[nodiscard]] js::Result<napi_value> sync_call(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_arguments(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto output, compute(arguments));
  return Task::resolve(env, output);
}

// What hashing and verification read of a password: the key that bcrypt
// makes of it, the password and a zero byte cut to kMaxKeyBytes, is the same
// for every password that agrees with it in that many bytes.
inline constexpr js::ByteUse kPasswordUse{.limit = password::kMaxKeyBytes};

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
