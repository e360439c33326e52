#include "exports/salt.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "async/run_with_signal.h"
#include "exports/call_kind.h"
#include "frame/conversions.h"
#include "frame/error_texts.h"
#include "frame/throw_error.h"
#include "password/salt_strings.h"

namespace bcrypt_native::exports {
namespace {

using frame::AddonError;
using frame::Outcome;

struct SaltArguments {
  std::uint32_t cost;
  password::BcryptVersion version;
  std::optional<password::SaltBytes> salt;  // genSaltSync only
  Signal signal;
};

// No text: "2b"; otherwise one of the four, or "InvalidArg" naming the text.
Outcome<password::BcryptVersion> parse_version_argument(
    const std::optional<SecretBytes>& text) noexcept {
  std::optional<std::string_view> version_text;
  if (text) {
    version_text = text->text();
  }
  auto version = password::parse_version(version_text);
  if (!version.ok()) {
    return AddonError(frame::Status::kInvalidArg,
                      join({*version_text, frame::texts::kInvalidVersion}));
  }
  return version.value();
}

// cost, version and (genSalt only) signal, in this order. genSaltSync draws
// its salt after them but before the version is parsed, so a bad version
// still costs a draw; genSalt parses the version after the signal has its
// registration, and draws on the worker thread instead.
template <CallKind kind>
Outcome<SaltArguments> read_salt_arguments(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments,
                          frame::fetch_arguments<2 + kSignalSlots<kind>>(env, info));
  BCRYPT_ASSIGN_OR_RETURN(const std::uint32_t cost, frame::convert_uint32(env, arguments[0]));
  BCRYPT_ASSIGN_OR_RETURN(auto text,
                          frame::convert_optional(env, arguments[1], frame::convert_string));
  Signal signal;
  BCRYPT_RETURN_IF_ERROR(convert_signal<kind>(env, arguments, signal));
  std::optional<password::SaltBytes> salt;
  if constexpr (kind == CallKind::kSync) {
    salt = password::fresh_salt();
  }
  BCRYPT_ASSIGN_OR_RETURN(auto version, parse_version_argument(text));
  return SaltArguments{cost, version, salt, std::move(signal)};
}

}  // namespace

struct SaltTask {
  using Output = password::SaltString;
  std::uint32_t cost;
  password::BcryptVersion version;

  // The bytes come from this worker thread's own generator.
  [[nodiscard]] Outcome<Output> compute() const noexcept {
    return password::format_salt_string(cost, version, password::fresh_salt());
  }
  static Outcome<napi_value> resolve(napi_env env, const Output& salt) noexcept {
    return frame::string_result(env, salt.view());
  }
  void release(napi_env /*env*/) noexcept {}
};

namespace {
Outcome<napi_value> gen_salt_sync_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_salt_arguments<CallKind::kSync>(env, info));
  const password::SaltString salt =
      password::format_salt_string(arguments.cost, arguments.version, *arguments.salt);
  return frame::string_result(env, salt.view());
}

Outcome<napi_value> gen_salt_outcome(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_salt_arguments<CallKind::kPromise>(env, info));
  SaltTask task{arguments.cost, arguments.version};
  return async::run_with_signal(env, task, std::move(arguments.signal));
}

}  // namespace

constinit const napi_callback gen_salt_sync = frame::entry<gen_salt_sync_outcome>;
constinit const napi_callback gen_salt_js = frame::entry<gen_salt_outcome>;

}  // namespace bcrypt_native::exports
