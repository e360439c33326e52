#include "exports/verify.h"

#include <utility>

#include "async/argument_release.h"
#include "async/run_with_signal.h"
#include "exports/call_kind.h"
#include "exports/digest_job.h"
#include "frame/conversions.h"
#include "frame/throw_error.h"
#include "password/verification.h"

namespace bcrypt_native::exports {
namespace {

using frame::AddonError;
using frame::Outcome;

struct VerifyArguments {
  frame::PasswordInput password;
  frame::PasswordInput hash;
  Signal signal;
};

// password, hash and (verify only) signal, in this order.
template <CallKind kind>
Outcome<VerifyArguments> read_verify_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          frame::fetch_arguments<2 + kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto input, convert_password<kind>(env, arguments[0]));
  BCRYPT_ASSIGN_OR_RETURN(auto hash, convert_password<kind>(env, arguments[1]));
  Signal signal;
  BCRYPT_RETURN_IF_ERROR(convert_signal<kind>(env, arguments, signal));
  return VerifyArguments{std::move(input), std::move(hash), std::move(signal)};
}

// Hash bytes that are not UTF-8 are "StringExpected" with an empty message;
// a malformed hash string is no error, only false.
Outcome<bool> check_password(const frame::PasswordInput& input,
                             const frame::PasswordInput& hash) noexcept {
  auto matched = password::verify_password(input.bytes(), hash.bytes());
  if (!matched.ok()) {
    return AddonError(frame::Status::kStringExpected, "");
  }
  return matched.value();
}

}  // namespace

// The hash string is read when the task is built, so that its digest can be
// a lane job of its cost (verify_password's two halves around it); the
// outcome is the same as check_password's.
struct VerifyTask {
  using Output = bool;
  frame::PasswordInput password;
  frame::PasswordInput hash;
  Result<std::optional<password::PendingVerification>, password::HashNotUtf8> pending;
  DigestTicket digest;

  VerifyTask(frame::PasswordInput input, frame::PasswordInput stored) noexcept
      : password(std::move(input)),
        hash(std::move(stored)),
        pending(password::prepare_verification(hash.bytes())) {
    if (pending.ok() && pending.value()) {
      digest = DigestTicket(password.bytes(), pending.value()->salt, pending.value()->cost);
    }
  }

  [[nodiscard]] Outcome<Output> compute() const noexcept {
    if (!pending.ok()) {
      return AddonError(frame::Status::kStringExpected, "");
    }
    if (!pending.value()) {
      return false;
    }
    return password::finish_verification(*pending.value(), digest.compute());
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& matched) noexcept {
    return frame::boolean_result(env, matched);
  }
  void release(napi_env env) noexcept {
    async::release_argument(env, password);
    async::release_argument(env, hash);
    digest.reset();
  }
};

namespace {
Outcome<napi_value> verify_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_verify_arguments<CallKind::kSync>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(const bool matched, check_password(arguments.password, arguments.hash));
  return frame::boolean_result(env, matched);
}

Outcome<napi_value> verify_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_verify_arguments<CallKind::kPromise>(env, info));
  VerifyTask task(std::move(arguments.password), std::move(arguments.hash));
  return async::run_with_signal(env, std::move(task), std::move(arguments.signal));
}

}  // namespace

constinit const napi_callback verify_sync = frame::entry<verify_sync_outcome>;
constinit const napi_callback verify_js = frame::entry<verify_outcome>;

}  // namespace bcrypt_native::exports
