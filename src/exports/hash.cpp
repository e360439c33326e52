#include "exports/hash.h"

#include <cstdint>
#include <utility>

#include "async/argument_release.h"
#include "async/run_with_signal.h"
#include "exports/call_kind.h"
#include "exports/digest_job.h"
#include "frame/conversions.h"
#include "frame/throw_error.h"
#include "password/hashing.h"

namespace bcrypt_native::exports {
namespace {

using frame::AddonError;
using frame::Outcome;

struct HashArguments {
  frame::PasswordInput password;
  std::uint32_t cost;
  password::SaltBytes salt;
  Signal signal;
};

// A given salt is cut or zero-filled to 16 bytes at once: the view of a byte
// array is valid only until JavaScript runs again, and converting a later
// argument can run JavaScript (a setter on the signal object, say).
Outcome<password::SaltBytes> given_salt(napi_env env, napi_value value) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto input, frame::convert_password_string_first(env, value));
  return password::salt_from_bytes(input.bytes());
}

// password, cost, salt and (hash only) signal, in this order; the salt is
// settled after all of them: the given bytes, or 16 fresh random ones drawn
// on the calling thread.
template <CallKind kind>
Outcome<HashArguments> read_hash_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          frame::fetch_arguments<3 + kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto input, convert_password<kind>(env, arguments[0]));
  BCRYPT_ASSIGN_OR_RETURN(auto cost,
                          frame::convert_optional(env, arguments[1], frame::convert_uint32));
  BCRYPT_ASSIGN_OR_RETURN(auto salt, frame::convert_optional(env, arguments[2], given_salt));
  Signal signal;
  BCRYPT_RETURN_IF_ERROR(convert_signal<kind>(env, arguments, signal));
  const password::SaltBytes salt_bytes = salt ? *salt : password::fresh_salt();
  return HashArguments{std::move(input), cost.value_or(password::kDefaultCost), salt_bytes,
                       std::move(signal)};
}

// A cost outside 4..31 is "GenericFailure" with the core's message.
Outcome<password::HashString> compute_hash(const frame::PasswordInput& input, std::uint32_t cost,
                                           const password::SaltBytes& salt) noexcept {
  auto hashed = password::compute_hash_string(input.bytes(), cost, salt);
  if (!hashed.ok()) {
    return AddonError(frame::Status::kGenericFailure, password::describe(hashed.error()).view());
  }
  return hashed.value();
}

}  // namespace

// The digest of a cost within 4..31 is a lane job, which may be computed
// together with other queued ones of that cost; any other cost fails alone.
struct HashTask {
  using Output = password::HashString;
  frame::PasswordInput password;
  password::SaltBytes salt;
  std::uint32_t cost;
  DigestTicket digest;

  HashTask(frame::PasswordInput input, const password::SaltBytes& salt_bytes,
           std::uint32_t hash_cost) noexcept
      : password(std::move(input)), salt(salt_bytes), cost(hash_cost) {
    if (auto checked = password::CheckedCost::check(cost); checked.ok()) {
      digest = DigestTicket(password.bytes(), salt, checked.value());
    }
  }

  [[nodiscard]] Outcome<Output> compute() const noexcept {
    if (digest.empty()) {
      return compute_hash(password, cost, salt);
    }
    return password::format_hash_string(password::BcryptVersion::k2b, cost, salt, digest.compute());
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& hash) noexcept {
    return frame::string_result(env, hash.view());
  }
  void release(napi_env env) noexcept {
    async::release_argument(env, password);
    digest.reset();
  }
};

namespace {
Outcome<napi_value> hash_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_hash_arguments<CallKind::kSync>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto hashed,
                          compute_hash(arguments.password, arguments.cost, arguments.salt));
  return frame::string_result(env, hashed.view());
}

Outcome<napi_value> hash_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_hash_arguments<CallKind::kPromise>(env, info));
  HashTask task(std::move(arguments.password), arguments.salt, arguments.cost);
  return async::run_with_signal(env, std::move(task), std::move(arguments.signal));
}

}  // namespace

constinit const napi_callback hash_sync = frame::entry<hash_sync_outcome>;
constinit const napi_callback hash_js = frame::entry<hash_outcome>;

}  // namespace bcrypt_native::exports
