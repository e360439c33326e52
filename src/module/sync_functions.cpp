/*
 * Runs hashing, verification and salt generation to completion inside the JavaScript call. Each
 * exported function hands the result of its outcome helper to finish. The helpers convert
 * arguments left to right and return at the first failure, so an invalid password is reported
 * before an invalid cost, and the password work starts only after the conversions have succeeded.
 */
#include "module/sync_functions.h"

#include <optional>
#include <utility>

#include "module/call_frame.h"
#include "module/password_arguments.h"
#include "module/password_errors.h"
#include "password/hashing.h"
#include "password/salt_strings.h"
#include "password/verification.h"

namespace bcrypt_native::addon {
namespace {

Outcome<napi_value> hash_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = fetch_arguments<3>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  auto password = convert_password_string_first(env, arguments.value()[0]);
  if (!password.ok()) {
    return std::move(password).error();
  }
  auto cost = convert_optional(env, arguments.value()[1], convert_uint32);
  if (!cost.ok()) {
    return std::move(cost).error();
  }
  auto salt = convert_salt(env, arguments.value()[2]);
  if (!salt.ok()) {
    return std::move(salt).error();
  }
  // Settled only now, so random bytes are drawn only when no salt was given and every argument has
  // converted.
  const password::SaltBytes salt_bytes = settle_salt(salt.value());
  // A cost that was not given becomes kDefaultCost. A given one is range-checked within this call,
  // so a cost of 3 comes back as a failure and is turned into cost_error below.
  auto hashed = password::compute_hash_string(
      password.value().bytes(), cost.value().value_or(password::kDefaultCost), salt_bytes);
  if (!hashed.ok()) {
    return cost_error(hashed.error());
  }
  return string_result(env, hashed.value().view());
}

Outcome<napi_value> verify_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  auto password = convert_password_string_first(env, arguments.value()[0]);
  if (!password.ok()) {
    return std::move(password).error();
  }
  auto hash = convert_password_string_first(env, arguments.value()[1]);
  if (!hash.ok()) {
    return std::move(hash).error();
  }
  auto matched = password::verify_password(password.value().bytes(), hash.value().bytes());
  // A wrong password is not a failure: it comes back as an ok result holding false. This branch is
  // for hash bytes that are not UTF-8.
  if (!matched.ok()) {
    return hash_not_utf8_error();
  }
  return boolean_result(env, matched.value());
}

Outcome<napi_value> gen_salt_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  auto arguments = fetch_arguments<2>(env, info);
  if (!arguments.ok()) {
    return std::move(arguments).error();
  }
  // Converted without convert_optional, so no default cost is filled in here, unlike in
  // hash_sync_outcome.
  auto cost = convert_uint32(env, arguments.value()[0]);
  if (!cost.ok()) {
    return std::move(cost).error();
  }
  auto version_text = convert_optional(env, arguments.value()[1], convert_string);
  if (!version_text.ok()) {
    return std::move(version_text).error();
  }
  // Drawn before the version is parsed: a bad version still costs a draw.
  const password::SaltBytes salt = password::fresh_salt();
  auto version = parse_version_argument(version_text.value());
  if (!version.ok()) {
    return std::move(version).error();
  }
  return string_result(env,
                       password::format_salt_string(cost.value(), version.value(), salt).view());
}

}  // namespace

napi_value hash_sync(napi_env env, napi_callback_info info) noexcept {
  return finish(env, hash_sync_outcome(env, info));
}

napi_value verify_sync(napi_env env, napi_callback_info info) noexcept {
  return finish(env, verify_sync_outcome(env, info));
}

napi_value gen_salt_sync(napi_env env, napi_callback_info info) noexcept {
  return finish(env, gen_salt_sync_outcome(env, info));
}

}  // namespace bcrypt_native::addon
