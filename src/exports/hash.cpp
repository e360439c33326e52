// hashSync and hash: a password hashed with bcrypt into a 60-character "2b"
// hash string, on the calling thread or on the host's worker pool.
#include <atomic>
#include <cstdint>
#include <utility>

#include "async/task_runner.h"
#include "exports/functions.h"
#include "js/conversions.h"
#include "lanes/lane_board.h"
#include "napi/environment_probe.h"
#include "password/hashing.h"

namespace bcrypt_native::exports {
namespace {

using async::CallKind;
using js::AddonError;
using js::Result;

struct HashArguments {
  js::ByteArgument password;
  std::uint32_t cost;
  password::SaltBytes salt;
  async::Signal signal;
};

// A given salt is cut or zero-filled to 16 bytes at once: the view of a byte
// array is valid only until JavaScript runs again, and converting a later
// argument can run JavaScript (a setter on the signal object, say). Bytes
// past the 16th are never read.
Result<password::SaltBytes> given_salt(napi_env env, napi_value value) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto argument,
                          js::convert_string_first(env, value, {.limit = password::kSaltBytes}));
  return password::salt_from_bytes(argument.bytes());
}

// password, cost, salt and (hash only) signal, in this order; the salt is
// settled after all of them: the given bytes, or 16 fresh random ones drawn
// on the calling thread.
template <CallKind kind>
Result<HashArguments> read_hash_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          js::fetch_arguments<3 + async::kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(auto password,
                          async::convert_password<kind>(env, arguments[0], kPasswordUse));
  BCRYPT_ASSIGN_OR_RETURN(auto cost, js::convert_optional(env, arguments[1], js::convert_uint32));
  BCRYPT_ASSIGN_OR_RETURN(auto salt, js::convert_optional(env, arguments[2], given_salt));
  async::Signal signal;
  BCRYPT_RETURN_IF_ERROR(async::convert_signal<kind>(env, arguments, signal));
  const password::SaltBytes salt_bytes = salt ? *salt : password::fresh_salt();
  return HashArguments{std::move(password), cost.value_or(password::kDefaultCost), salt_bytes,
                       std::move(signal)};
}

// A cost outside 4..31 is "GenericFailure" with the core's message.
AddonError cost_error(password::CostOutOfRange failure) noexcept {
  return AddonError(js::Status::kGenericFailure, password::describe(failure).view());
}

Result<password::HashString> compute_hash(const HashArguments& arguments) noexcept {
  auto hashed =
      password::compute_hash_string(arguments.password.bytes(), arguments.cost, arguments.salt);
  if (!hashed.ok()) {
    return cost_error(hashed.error());
  }
  return hashed.value();
}

// The digest of a cost within 4..31 is a lane job, which owns the password's
// bytes from here on; a cost outside it fails without computing anything.
bcrypt_native::Result<lanes::QueuedDigest, password::CostOutOfRange> queue_digest(
    js::ByteArgument& password, const password::SaltBytes& salt, std::uint32_t cost,
    const napi::EnvironmentProbe& environment) noexcept {
  auto checked = password::CheckedCost::check(cost);
  if (!checked.ok()) {
    return checked.error();
  }
  return lanes::QueuedDigest(password.take_bytes(), salt, checked.value(), environment);
}

}  // namespace

struct HashTask {
  using Output = password::HashString;
  js::ByteArgument password;  // the array's reference, held until the task ends
  password::SaltBytes salt;
  std::uint32_t cost;
  bcrypt_native::Result<lanes::QueuedDigest, password::CostOutOfRange> digest;

  HashTask(HashArguments arguments, const napi::EnvironmentProbe& environment) noexcept
      : password(std::move(arguments.password)),
        salt(arguments.salt),
        cost(arguments.cost),
        digest(queue_digest(password, salt, cost, environment)) {}

  [[nodiscard]] std::atomic<bool>* cancel_flag() const noexcept {
    return digest.ok() ? &digest.value().cancelled() : nullptr;
  }
  [[nodiscard]] const lanes::QueuedDigest* lane_digest() const noexcept {
    return digest.ok() ? &digest.value() : nullptr;
  }

  [[nodiscard]] Result<Output> compute() const noexcept {
    if (!digest.ok()) {
      return cost_error(digest.error());
    }
    const password::HashDigest* computed = digest.value().compute();
    if (computed == nullptr) {
      return async::given_up();
    }
    return password::format_hash_string(password::BcryptVersion::k2b, cost, salt, *computed);
  }
  static Result<napi_value> resolve(napi_env env, const Output& hash) noexcept {
    return js::string_result(env, hash.view());
  }
  void release(napi_env env) noexcept {
    async::release_argument(env, password);
    if (digest.ok()) {
      digest.value().reset();
    }
  }
};

constinit const napi_callback hash_sync =
    js::entry<sync_call<HashTask, read_hash_arguments<CallKind::kSync>, compute_hash>>;
constinit const napi_callback hash_js =
    js::entry<async::promise_call<HashTask, read_hash_arguments<CallKind::kPromise>>>;

}  // namespace bcrypt_native::exports
