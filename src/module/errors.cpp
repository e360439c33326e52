/*
 * Carries failures between JavaScript and native code in both directions. A thrown JavaScript
 * value is captured as an AddonError that holds its text, a reference to the value itself and,
 * recursively, its cause. On the way out the referenced value is thrown again if this environment
 * and thread may use it and it is a real Error; otherwise a new Error object is built from status,
 * reason and cause. A pending exception blocks most Node-API calls, so it is taken off the
 * environment before it is examined.
 */
#include "module/errors.h"

#include <cstdio>
#include <utility>

#include "common/fatal.h"
#include "common/platform.h"
#include "module/call_frame.h"

namespace bcrypt_native::addon {
namespace {

// A `cause` chain can loop (an error that is its own cause); it is followed
// this far and no further.
constexpr int kMaxCauseDepth = 16;

bool is_exception_pending(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal("Check exception status failed");
  }
  return pending;
}

// Node-API gives undefined when nothing is pending, so callers check first. After this call the
// environment accepts other calls again.
napi_value take_pending_exception(napi_env env) noexcept {
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
    fatal("Get and clear last exception failed");
  }
  return exception;
}

void discard_pending_exception(napi_env env) noexcept {
  if (is_exception_pending(env)) {
    static_cast<void>(take_pending_exception(env));
  }
}

// The thrown value as text; empty when it cannot be coerced (a Symbol, or a
// toString that throws, whose exception is dropped).
String thrown_text(napi_env env, napi_value thrown) noexcept {
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, thrown, &text) != napi_ok) {
    discard_pending_exception(env);
    return String();
  }
  auto converted = convert_string(env, text);
  return converted.ok() ? String(converted.value().text()) : String();
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept;

// The error made of the thrown value's `cause`, when it has one.
std::optional<AddonError> cause_of(napi_env env, napi_value thrown, int depth) noexcept {
  napi_valuetype type = napi_undefined;
  // The depth test ends the mutual recursion with capture. An error that is its own cause is
  // captured at depths 0 to 16, so the top error gets 16 causes below it.
  if (depth >= kMaxCauseDepth || napi_typeof(env, thrown, &type) != napi_ok ||
      type != napi_object) {
    return std::nullopt;
  }
  napi_value cause = nullptr;
  const napi_status status = napi_get_named_property(env, thrown, "cause", &cause);
  if (status != napi_ok) {
    // A cause getter that throws has its exception recorded as the cause, one level deeper, so the
    // depth limit covers it too.
    if (is_exception_pending(env)) {
      return capture(env, take_pending_exception(env), depth + 1);
    }
    return AddonError(status, "get_named_property error");
  }
  if (napi_typeof(env, cause, &type) != napi_ok || type == napi_undefined || type == napi_null) {
    return std::nullopt;
  }
  return capture(env, cause, depth + 1);
}

AddonError capture(napi_env env, napi_value thrown, int depth) noexcept {
  Reference reference;
  const napi_status status = Reference::create(env, thrown, reference);
  // Without a reference the value cannot be thrown again later, so the capture stops and neither
  // text nor cause is read.
  if (status != napi_ok) {
    return AddonError(status, "Create Error reference failed");
  }
  AddonError error(Status::kGenericFailure, thrown_text(env, thrown));
  error.set_captured(CapturedException(std::move(reference), env));
  if (auto cause = cause_of(env, thrown, depth)) {
    error.set_cause(std::move(*cause));
  }
  return error;
}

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
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value object = nullptr;
  static_cast<void>(make_string(env, status_name(error.status()), &code));
  static_cast<void>(make_string(env, error.reason(), &message));
  static_cast<void>(napi_create_error(env, code, message, &object));
  // A captured cause is attached as the original value, even when it is not an Error; only a cause
  // that cannot be read here is rebuilt, with its own causes, by recursion.
  if (const AddonError* cause = error.cause()) {
    napi_value cause_value = captured_value(env, *cause);
    if (cause_value == nullptr) {
      cause_value = build_error_object(env, *cause);
    }
    static_cast<void>(napi_set_named_property(env, object, "cause", cause_value));
  }
  return object;
}

void report_release_failure(const char* what, napi_status status) noexcept {
  const std::string_view name = status_name(status_from(status));
  std::fprintf(stderr, "%s failed: %.*s\n", what, static_cast<int>(name.size()), name.data());
}

}  // namespace

CapturedException::CapturedException(Reference thrown_value, napi_env captured_env) noexcept
    : thrown(std::move(thrown_value)), env(captured_env), thread(current_thread_id()) {}

CapturedException::~CapturedException() {
  if (thrown.empty()) {
    return;
  }
  // Node-API references belong to the JavaScript thread, so on another thread the reference is
  // abandoned and no release is tried.
  if (thread != current_thread_id()) {
    thrown.abandon();
    return;
  }
  const Reference::Released outcome = thrown.release(Reference::AfterFailedUnref::kKeep);
  if (outcome.unref != napi_ok) {
    report_release_failure("unref error reference", outcome.unref);
  }
  if (outcome.remove != napi_ok) {
    report_release_failure("delete error reference", outcome.remove);
  }
}

bool CapturedException::belongs_to(napi_env current) const noexcept {
  return env == current && thread == current_thread_id();
}

AddonError::AddonError(Status status, std::string_view reason) noexcept
    : status_(status), reason_(reason) {}

void AddonError::set_cause(AddonError cause) noexcept {
  // An AddonError cannot contain another by value, so the cause is held through an owning pointer.
  cause_ = make_owned<AddonError>(std::move(cause));
}

void AddonError::set_captured(CapturedException captured) noexcept {
  captured_.emplace(std::move(captured));
}

AddonError capture_exception(napi_env env, napi_value thrown) noexcept {
  return capture(env, thrown, 0);
}

std::optional<AddonError> capture_if_pending(napi_env env) noexcept {
  if (!is_exception_pending(env)) {
    return std::nullopt;
  }
  return capture_exception(env, take_pending_exception(env));
}

napi_value error_to_value(napi_env env, const AddonError& error) noexcept {
  if (napi_value thrown = captured_value(env, error)) {
    bool is_error = false;
    // A thrown string can be captured but is no Error, so it is replaced by a new Error with its
    // text as the message.
    if (napi_is_error(env, thrown, &is_error) == napi_ok && is_error) {
      return thrown;
    }
  }
  return build_error_object(env, error);
}

void throw_error(napi_env env, AddonError error) noexcept {
  // An exception already pending wins and the given error is dropped. With status
  // kPendingException it is left untouched; with another status it is taken and thrown again, the
  // same value either way.
  if (is_exception_pending(env)) {
    if (error.status() != Status::kPendingException) {
      static_cast<void>(napi_throw(env, take_pending_exception(env)));
    }
    return;
  }
  static_cast<void>(napi_throw(env, error_to_value(env, error)));
}

}  // namespace bcrypt_native::addon
