/*
 * Implements the asynchronous hash, verify and salt calls, each returning a Promise. An entry
 * point converts its arguments on the JavaScript thread and moves them into a task, which start
 * hands to the task runner along with the signal's abort cell, if there is one. The task's compute
 * does the work on a worker thread and has no napi_env, so it cannot call JavaScript; resolve and
 * release take one and belong to the JavaScript thread. Conversion errors return before a task is
 * queued, while compute's errors arise only once it runs.
 */
#include "async/async_operations.h"

#include <optional>
#include <utility>

#include "async/abort_signal.h"
#include "async/task_runner.h"
#include "module/call_frame.h"
#include "module/password_arguments.h"
#include "module/password_errors.h"
#include "password/hashing.h"
#include "password/salt_strings.h"
#include "password/verification.h"

namespace bcrypt_native::tasks {

using addon::PasswordInput;

namespace {

// Lets go of a byte-array argument's reference on the JavaScript thread.
void release_input(napi_env env, PasswordInput& input) noexcept {
  // Both statuses are looked at in turn with no early return, so a failed unref does not hide a
  // failed delete.
  const addon::Reference::Released released = input.array_reference().release();
  if (released.unref != napi_ok) {
    raise(env,
          AddonError(released.unref,
                     "Failed to unref ArrayBuffer reference while releasing the task payload"));
  }
  if (released.remove != napi_ok) {
    raise(env,
          AddonError(released.remove,
                     "Failed to delete ArrayBuffer reference while releasing the task payload"));
  }
}

Outcome<napi_value> resolve_string(napi_env env, std::string_view text) noexcept {
  return addon::string_result(env, text);
}

}  // namespace

// Owns all that the computation reads: the salt and cost are copies, and the password input keeps
// its array's reference until release.
struct HashTask {
  using Output = password::HashString;
  PasswordInput password;
  password::SaltBytes salt;
  std::uint32_t cost;

  Result<Output, AddonError> compute() const noexcept {
    auto hashed = password::compute_hash_string(password.bytes(), cost, salt);
    // The cost was converted to an integer but not range-checked in hash_outcome, so a refusal by
    // the hashing surfaces here.
    if (!hashed.ok()) {
      return addon::cost_error(hashed.error());
    }
    return hashed.value();
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& hash) noexcept {
    return resolve_string(env, hash.view());
  }
  void release(napi_env env) noexcept { release_input(env, password); }
};

// A password that does not match is an ordinary result of false. The error path is for a stored
// hash that is not UTF-8. Both inputs may hold an array reference, so release must let go of both.
struct VerifyTask {
  using Output = bool;
  PasswordInput password;
  PasswordInput hash;

  Result<Output, AddonError> compute() const noexcept {
    auto matched = password::verify_password(password.bytes(), hash.bytes());
    if (!matched.ok()) {
      return addon::hash_not_utf8_error();
    }
    return matched.value();
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& matched) noexcept {
    return addon::boolean_result(env, matched);
  }
  void release(napi_env env) noexcept {
    release_input(env, password);
    release_input(env, hash);
  }
};

// Holds plain values and no JavaScript references, which is why release has nothing to do; it
// exists because the runner handles every task type through the same members.
struct SaltTask {
  using Output = password::SaltString;
  std::uint32_t cost;
  password::BcryptVersion version;

  // The bytes come from this worker thread's own generator.
  Result<Output, AddonError> compute() const noexcept {
    return password::format_salt_string(cost, version, password::fresh_salt());
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& salt) noexcept {
    return resolve_string(env, salt.view());
  }
  void release(napi_env /*env*/) noexcept {}
};

namespace {

// Queues the task and, with a signal, lets the signal reach its work.
template <class Task>
Outcome<napi_value> start(napi_env env, Task task,
                          std::optional<AbortRegistration> registration) noexcept {
  // Stays empty without a signal. Otherwise the task gets a copy of the registration's cell, so
  // the task and the signal's list see the same state.
  std::optional<AbortCell> abort;
  if (registration) {
    abort = registration->abort;
  }
  auto running = run(env, std::move(task), std::move(abort));
  if (!running.ok()) {
    // No work handle exists when queueing fails, so this returns before the registration could be
    // given one.
    return std::move(running).error();
  }
  if (registration) {
    *registration->work = running.value().work;
  }
  return running.value().promise;
}

// Arguments in order: password, cost, salt, signal. The first conversion to fail decides the
// error. The signal comes last because converting it changes the caller's object, adding a
// registration and setting onabort; an earlier bad argument leaves that object untouched.
Outcome<napi_value> hash_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = addon::fetch_arguments<4>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  auto password = addon::convert_password_bytes_first(env, arguments.value()[0]);
  if (!password.ok()) {
    return std::move(password).error();
  }
  auto cost = addon::convert_optional(env, arguments.value()[1], addon::convert_uint32);
  if (!cost.ok()) {
    return std::move(cost).error();
  }
  auto salt = addon::convert_salt(env, arguments.value()[2]);
  if (!salt.ok()) {
    return std::move(salt).error();
  }
  auto signal = convert_signal(env, arguments.value()[3]);
  if (!signal.ok()) {
    return std::move(signal).error();
  }
  // Settled on the JavaScript thread once all conversions have passed, whereas SaltTask draws its
  // bytes in compute.
  const password::SaltBytes salt_bytes = addon::settle_salt(salt.value());
  // The default fills in only for an absent cost; an explicit 0 is kept and passed on to the
  // hashing.
  HashTask task{std::move(password).value(), salt_bytes,
                cost.value().value_or(password::kDefaultCost)};
  return start(env, std::move(task), std::move(signal).value());
}

Outcome<napi_value> verify_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = addon::fetch_arguments<3>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  auto password = addon::convert_password_bytes_first(env, arguments.value()[0]);
  if (!password.ok()) {
    return std::move(password).error();
  }
  // The stored hash is converted just like the password, as bytes; whether it is valid text is
  // found out later, in compute.
  auto hash = addon::convert_password_bytes_first(env, arguments.value()[1]);
  if (!hash.ok()) {
    return std::move(hash).error();
  }
  auto signal = convert_signal(env, arguments.value()[2]);
  if (!signal.ok()) {
    return std::move(signal).error();
  }
  VerifyTask task{std::move(password).value(), std::move(hash).value()};
  return start(env, std::move(task), std::move(signal).value());
}

Outcome<napi_value> gen_salt_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = addon::fetch_arguments<3>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  // Unlike in hash_outcome, the cost is required here and has no default.
  auto cost = addon::convert_uint32(env, arguments.value()[0]);
  if (!cost.ok()) {
    return std::move(cost).error();
  }
  auto version_text = addon::convert_optional(env, arguments.value()[1], addon::convert_string);
  if (!version_text.ok()) {
    return std::move(version_text).error();
  }
  auto signal = convert_signal(env, arguments.value()[2]);
  if (!signal.ok()) {
    return std::move(signal).error();
  }
  // Parsed after the signal is converted, so if both are bad the caller sees the signal's error.
  auto version = addon::parse_version_argument(version_text.value());
  if (!version.ok()) {
    return std::move(version).error();
  }
  return start(env, SaltTask{cost.value(), version.value()}, std::move(signal).value());
}

}  // namespace

// Failures travel up as Outcome values, and finish turns the outcome into what the callback
// returns to Node-API.
napi_value hash_js(napi_env env, napi_callback_info info) noexcept {
  return addon::finish(env, hash_outcome(env, info));
}

napi_value verify_js(napi_env env, napi_callback_info info) noexcept {
  return addon::finish(env, verify_outcome(env, info));
}

napi_value gen_salt_js(napi_env env, napi_callback_info info) noexcept {
  return addon::finish(env, gen_salt_outcome(env, info));
}

}  // namespace bcrypt_native::tasks
