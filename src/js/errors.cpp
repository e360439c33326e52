/*
 * Carries a failure between Node-API and JavaScript in both directions. On the way in, a thrown
 * value is taken off the environment and turned into an AddonError that holds its text, a
 * reference to the value and its chain of causes. On the way out, finish hands a failed outcome to
 * throw_error, which throws the original object where it can still be reached and otherwise a new
 * Error built from status and reason. An exception that is already pending takes precedence over
 * the error being thrown.
 */
#include "js/errors.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/fatal.h"
#include "common/platform.h"

namespace bcrypt_native::js {
namespace {

// The names are generated from the same list as the enumerators, so an enumerator's number is also
// the index of its name.
#define BCRYPT_STATUS_NAME(name) #name,
constexpr std::array<std::string_view, static_cast<std::size_t>(Status::kUnknown) + 1>
    kStatusNames = {BCRYPT_STATUSES(BCRYPT_STATUS_NAME)};
#undef BCRYPT_STATUS_NAME

// A destructor has no way to return a failure, so it is written to stderr. The precision is passed
// with each text because a string_view need not end in NUL.
void report_release_failure(std::string_view what, napi_status status) noexcept {
  const std::string_view name = status_name(status_from(status));
  std::fprintf(stderr, "%.*s failed: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
}

}  // namespace

Status status_from(napi_status status) noexcept {
  const auto code = static_cast<int>(status);
  // Codes 0 to 22 map straight across. A negative code, or 23 and above, becomes kUnknown, which
  // keeps the index used by status_name inside the table.
  if (code < 0 || code >= static_cast<int>(Status::kUnknown)) {
    return Status::kUnknown;
  }
  return static_cast<Status>(code);
}

std::string_view status_name(Status status) noexcept {
  return kStatusNames[static_cast<std::size_t>(status)];
}

CapturedException::CapturedException(napi::Reference thrown_value, napi_env captured_env) noexcept
    : thrown(std::move(thrown_value)), env(captured_env), thread(current_thread_id()) {}

CapturedException::~CapturedException() {
  if (thrown.empty()) {
    return;
  }
  // Node-API references may only be touched on the thread of their environment, so a record that
  // dies on another thread gives up its reference without any call into the host.
  if (thread != current_thread_id()) {
    thrown.abandon();
    return;
  }
  const napi::Reference::Released outcome =
      thrown.release(napi::Reference::AfterFailedUnref::kKeep);
  // Unref and delete are reported separately, so one release can print two lines.
  if (outcome.unref != napi_ok) {
    report_release_failure(texts::kUnrefErrorReference, outcome.unref);
  }
  if (outcome.remove != napi_ok) {
    report_release_failure(texts::kDeleteErrorReference, outcome.remove);
  }
}

// Both must match: the same environment seen from another thread is still no place to read the
// reference.
bool CapturedException::belongs_to(napi_env current) const noexcept {
  return env == current && thread == current_thread_id();
}

AddonError::AddonError(Status status, std::string_view reason) noexcept
    : status_(status), reason_(reason) {}

void AddonError::set_cause(AddonError cause) noexcept {
  // The cause lives behind an owning pointer because a type cannot contain itself by value.
  cause_ = make_owned<AddonError>(std::move(cause));
}

void AddonError::set_captured(CapturedException captured) noexcept {
  captured_.emplace(std::move(captured));
}

bcrypt_native::Result<SecretBytes, StringFetchFailure> fetch_string(napi_env env,
                                                                    napi_value value) noexcept {
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) {
    return StringFetchFailure{StringFetchFailure::Step::kLength, status};
  }
  // Keeps length + 1 below from wrapping round to a zero-sized buffer.
  check(length < static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()),
        "string length overflows");
  // The reported length leaves out the terminating NUL that the second call writes, hence the
  // extra byte. For a text of 5 bytes the buffer has 6, written is 5, and truncate drops the NUL.
  SecretBytes buffer = SecretBytes::zeroed(length + 1);
  std::size_t written = 0;
  status = napi_get_value_string_utf8(env, value, reinterpret_cast<char*>(buffer.data()),
                                      length + 1, &written);
  if (status != napi_ok) {
    return StringFetchFailure{StringFetchFailure::Step::kCopy, status};
  }
  buffer.truncate(written);
  return buffer;
}

bool is_exception_pending(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal(texts::kCheckExceptionFailed);
  }
  return pending;
}

napi_value take_pending_exception(napi_env env) noexcept {
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
    fatal(texts::kClearExceptionFailed);
  }
  return exception;
}

void discard_pending_exception(napi_env env) noexcept {
  if (is_exception_pending(env)) {
    static_cast<void>(take_pending_exception(env));
  }
}

namespace {

// A `cause` chain can loop (an error that is its own cause); it is followed
// this far and no further.
constexpr int kMaxCauseDepth = 16;

// The thrown value as text; empty when it cannot be coerced (a Symbol, or a
// toString that throws, whose exception is dropped).
String thrown_text(napi_env env, napi_value thrown) noexcept {
  napi_value text = nullptr;
  // Coercion can run the value's own toString, so a failure here may leave a new exception
  // pending, which has to go before further calls are made.
  if (napi_coerce_to_string(env, thrown, &text) != napi_ok) {
    discard_pending_exception(env);
    return String();
  }
  auto fetched = fetch_string(env, text);
  return fetched.ok() ? String(fetched.value().text()) : String();
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept;

// The error made of the thrown value's `cause`, when it has one.
std::optional<AddonError> cause_of(napi_env env, napi_value thrown, int depth) noexcept {
  napi_valuetype type = napi_undefined;
  // The capture at depth 0 is the thrown value itself. An error that is its own cause therefore
  // gives 17 records, depths 0 to 16, and the last has no cause. Thrown primitives and functions
  // are not searched for one.
  if (depth >= kMaxCauseDepth || napi_typeof(env, thrown, &type) != napi_ok ||
      type != napi_object) {
    return std::nullopt;
  }
  napi_value cause = nullptr;
  const napi_status status = napi_get_named_property(env, thrown, "cause", &cause);
  if (status != napi_ok) {
    // Reading the property can run a getter. What that getter throws is captured in place of the
    // cause, one level deeper, so it counts towards the depth limit too.
    if (is_exception_pending(env)) {
      return capture(env, take_pending_exception(env), depth + 1);
    }
    return AddonError(status, texts::kGetCauseFailed);
  }
  if (napi_typeof(env, cause, &type) != napi_ok || type == napi_undefined || type == napi_null) {
    return std::nullopt;
  }
  return capture(env, cause, depth + 1);
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept {
  napi::Reference reference;
  // The reference comes first: if it cannot be made, that failure is the whole result, and neither
  // text nor cause is read.
  const napi_status status = napi::Reference::create(env, thrown, reference);
  if (status != napi_ok) {
    return AddonError(status, texts::kCreateErrorReferenceFailed);
  }
  AddonError error(Status::kGenericFailure, thrown_text(env, thrown));
  error.set_captured(CapturedException(std::move(reference), env));
  // cause_of and capture call each other, each round adding one to the depth, until a value has no
  // cause or the limit is reached.
  if (auto cause = cause_of(env, thrown, depth)) {
    error.set_cause(std::move(*cause));
  }
  return error;
}

}  // namespace

AddonError capture_exception(napi_env env, napi_value thrown) noexcept {
  return capture(env, thrown, 0);
}

std::optional<AddonError> capture_if_pending(napi_env env) noexcept {
  if (!is_exception_pending(env)) {
    return std::nullopt;
  }
  // Taking the exception clears it from the environment, which lets capture make Node-API calls
  // that would be refused while one is pending.
  return capture_exception(env, take_pending_exception(env));
}

namespace {

// The captured value, when it belongs here and can still be read.
napi_value captured_value(napi_env env, const AddonError& error) noexcept {
  const CapturedException* captured = error.captured();
  if (captured == nullptr || !captured->belongs_to(env)) {
    return nullptr;
  }
  return captured->thrown.value();
}

// A new Error object: code, message and cause. The statuses of these calls
// are not acted on: the object is returned as the host produced it.
napi_value build_error_object(napi_env env, const AddonError& error) noexcept {
  const std::string_view name = status_name(error.status());
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value object = nullptr;
  static_cast<void>(napi_create_string_utf8(env, name.data(), name.size(), &code));
  static_cast<void>(
      napi_create_string_utf8(env, error.reason().data(), error.reason().size(), &message));
  static_cast<void>(napi_create_error(env, code, message, &object));
  if (const AddonError* cause = error.cause()) {
    napi_value cause_value = captured_value(env, *cause);
    // A cause caught in another environment or on another thread cannot be handed back, so it is
    // rebuilt from its status and reason, along with its own causes.
    if (cause_value == nullptr) {
      cause_value = build_error_object(env, *cause);
    }
    static_cast<void>(napi_set_named_property(env, object, "cause", cause_value));
  }
  return object;
}

}  // namespace

napi_value error_to_value(napi_env env, const AddonError& error) noexcept {
  if (napi_value thrown = captured_value(env, error)) {
    bool is_error = false;
    // Only real Error objects go back unchanged. After throw "x" the caller gets a new Error with
    // code GenericFailure and message "x". A captured cause is not tested this way and is attached
    // as it is.
    if (napi_is_error(env, thrown, &is_error) == napi_ok && is_error) {
      return thrown;
    }
  }
  return build_error_object(env, error);
}

void throw_error(napi_env env, AddonError error) noexcept {
  if (is_exception_pending(env)) {
    // With kPendingException the host's exception simply stays where it is. With any other status
    // it is taken and thrown again, since napi_throw is refused while one is pending. Either way
    // the given error is dropped.
    if (error.status() != Status::kPendingException) {
      static_cast<void>(napi_throw(env, take_pending_exception(env)));
    }
    return;
  }
  static_cast<void>(napi_throw(env, error_to_value(env, error)));
}

napi_value finish(napi_env env, Result<napi_value> outcome) noexcept {
  if (outcome.ok()) {
    return outcome.value();
  }
  throw_error(env, std::move(outcome).error());
  // The exception is pending by now, so JavaScript sees the throw and not this empty return value.
  return nullptr;
}

}  // namespace bcrypt_native::js
