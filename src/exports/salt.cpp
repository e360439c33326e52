// genSaltSync and genSalt: a salt string for a cost and a version, made on
// the calling thread or on the host's worker pool.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "async/task_runner.h"
#include "exports/functions.h"
#include "js/conversions.h"
#include "napi/environment_probe.h"
#include "password/salt_strings.h"

namespace bcrypt_native::exports {
namespace {

using async::CallKind;
using js::AddonError;
using js::Result;

struct SaltArguments {
  std::uint32_t cost;
  password::BcryptVersion version;
  std::optional<password::SaltBytes> salt;  // genSaltSync only
  async::Signal signal;
};

// No text: "2b"; otherwise one of the four, or "InvalidArg" naming the text.
Result<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept {
  std::optional<std::string_view> version_text;
  if (text) {
    version_text = text->text();
  }
  auto version = password::parse_version(version_text);
  if (!version.ok()) {
    return AddonError(js::Status::kInvalidArg, join({*version_text, js::texts::kInvalidVersion}));
  }
  return version.value();
}

// cost, version and (genSalt only) signal, in this order. genSaltSync draws
// its salt after them but before the version is parsed, so a bad version
// still costs a draw; genSalt parses the version after the signal has its
// registration, and draws on the worker thread instead.
template <CallKind kind>
Result<SaltArguments> read_salt_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          js::fetch_arguments<2 + async::kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(const std::uint32_t cost, js::convert_uint32(env, arguments[0]));
  BCRYPT_ASSIGN_OR_RETURN(auto text, js::convert_optional(env, arguments[1], js::convert_string));
  async::Signal signal;
  BCRYPT_RETURN_IF_ERROR(async::convert_signal<kind>(env, arguments, signal));
  std::optional<password::SaltBytes> salt;
  if constexpr (kind == CallKind::kSync) {
    salt = password::fresh_salt();
  }
  BCRYPT_ASSIGN_OR_RETURN(auto version, parse_version_argument(text));
  return SaltArguments{cost, version, salt, std::move(signal)};
}

// genSaltSync's salt string, of the bytes drawn while its arguments were read.
Result<password::SaltString> salt_string(const SaltArguments& arguments) noexcept {
  return password::format_salt_string(arguments.cost, arguments.version, *arguments.salt);
}

}  // namespace

struct SaltTask {
  using Output = password::SaltString;
  std::uint32_t cost;
  password::BcryptVersion version;

  // A salt string is made at once: nothing in it watches the environment's end.
  SaltTask(const SaltArguments& arguments, const napi::EnvironmentProbe& /*environment*/) noexcept
      : cost(arguments.cost), version(arguments.version) {}

  // The bytes come from this worker thread's own generator.
  [[nodiscard]] Result<Output> compute() const noexcept {
    return password::format_salt_string(cost, version, password::fresh_salt());
  }
  static Result<napi_value> resolve(napi_env env, const Output& salt) noexcept {
    return js::string_result(env, salt.view());
  }
  void release(napi_env /*env*/) noexcept {}
};

constinit const napi_callback gen_salt_sync =
    js::entry<sync_call<SaltTask, read_salt_arguments<CallKind::kSync>, salt_string>>;
constinit const napi_callback gen_salt_js =
    js::entry<async::promise_call<SaltTask, read_salt_arguments<CallKind::kPromise>>>;

}  // namespace bcrypt_native::exports
