// verifySync and verify: a password checked against a stored hash string,
// on the calling thread or on the host's worker pool.
#include <atomic>
#include <optional>
#include <utility>

#include "async/task_runner.h"
#include "exports/functions.h"
#include "js/conversions.h"
#include "lanes/lane_board.h"
#include "napi/environment_probe.h"
#include "password/verification.h"

namespace bcrypt_native::exports {
namespace {

using async::CallKind;
using js::AddonError;
using js::Result;

struct VerifyArguments {
  js::ByteArgument password;
  js::ByteArgument hash;
  async::Signal signal;
};

// A hash argument is read no further than a hash string's length: a longer
// one never parses, and what still counts of it, whether it is valid UTF-8,
// is noted at conversion (a byte array read through in place).
constexpr js::ByteUse kHashUse{.limit = password::kHashStringLength, .overlong_utf8 = true};

// What the core verifies for a hash argument: its bytes, or for a longer one
// the stand-in with the same outcome.
password::Bytes hash_bytes(const js::ByteArgument& hash) noexcept {
  switch (hash.length()) {
    case js::ByteArgument::Length::kWhole:
      return hash.bytes();
    case js::ByteArgument::Length::kOverlong:
      return password::overlong_hash_stand_in(true);
    case js::ByteArgument::Length::kOverlongNotUtf8:
      break;
  }
  return password::overlong_hash_stand_in(false);
}

// password, hash and (verify only) signal, in this order.
template <CallKind kind>
Result<VerifyArguments> read_verify_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          js::fetch_arguments<2 + async::kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto input,
                          async::convert_password<kind>(env, arguments[0], kPasswordUse));
  BCRYPT_ASSIGN_OR_RETURN(auto hash, async::convert_password<kind>(env, arguments[1], kHashUse));
  async::Signal signal;
  BCRYPT_RETURN_IF_ERROR(async::convert_signal<kind>(env, arguments, signal));
  return VerifyArguments{std::move(input), std::move(hash), std::move(signal)};
}

// Hash bytes that are not UTF-8 are "StringExpected" with an empty message;
// a malformed hash string is no error, only false.
AddonError hash_not_utf8() noexcept { return AddonError(js::Status::kStringExpected, ""); }

Result<bool> check_password(const VerifyArguments& arguments) noexcept {
  auto matched = password::verify_password(arguments.password.bytes(), hash_bytes(arguments.hash));
  if (!matched.ok()) {
    return hash_not_utf8();
  }
  return matched.value();
}

using PreparedVerification =
    bcrypt_native::Result<std::optional<password::PendingVerification>, password::HashNotUtf8>;

// The digest a parsed hash asks for, as a lane job that owns the password's
// bytes from here on; none when there is nothing to compute.
std::optional<lanes::QueuedDigest> queue_digest(
    js::ByteArgument& password, const PreparedVerification& prepared,
    const napi::EnvironmentProbe& environment) noexcept {
  if (!prepared.ok() || !prepared.value()) {
    return std::nullopt;
  }
  const password::PendingVerification& pending = *prepared.value();
  return lanes::QueuedDigest(password.take_bytes(), pending.salt, pending.cost, environment);
}

}  // namespace

// The hash string is read when the task is built, so that its digest can be
// a lane job of its cost (verify_password's two halves around it); the
// outcome is the same as check_password's.
struct VerifyTask {
  using Output = bool;
  js::ByteArgument password;  // the array's reference, held until the task ends
  js::ByteArgument hash;
  PreparedVerification prepared;
  std::optional<lanes::QueuedDigest> digest;

  VerifyTask(VerifyArguments arguments, const napi::EnvironmentProbe& environment) noexcept
      : password(std::move(arguments.password)),
        hash(std::move(arguments.hash)),
        prepared(password::prepare_verification(hash_bytes(hash))),
        digest(queue_digest(password, prepared, environment)) {}

  [[nodiscard]] std::atomic<bool>* cancel_flag() const noexcept {
    return digest ? &digest->cancelled() : nullptr;
  }
  [[nodiscard]] const lanes::QueuedDigest* lane_digest() const noexcept {
    return digest ? &*digest : nullptr;
  }

  [[nodiscard]] Result<Output> compute() const noexcept {
    if (!prepared.ok()) {
      return hash_not_utf8();
    }
    if (!digest) {
      return false;
    }
    password::HashDigest* computed = digest->compute();
    if (computed == nullptr) {
      return async::given_up();
    }
    return password::finish_verification(*prepared.value(), *computed);
  }
  static Result<napi_value> resolve(napi_env env, const Output& matched) noexcept {
    return js::boolean_result(env, matched);
  }
  void release(napi_env env) noexcept {
    async::release_argument(env, password);
    async::release_argument(env, hash);
    digest.reset();
  }
};

constinit const napi_callback verify_sync =
    js::entry<sync_call<VerifyTask, read_verify_arguments<CallKind::kSync>, check_password>>;
constinit const napi_callback verify_js =
    js::entry<async::promise_call<VerifyTask, read_verify_arguments<CallKind::kPromise>>>;

}  // namespace bcrypt_native::exports
