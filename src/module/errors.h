// AddonError, the failure record that every conversion and operation gives
// instead of a value, and the one way it becomes a JavaScript error.
//
// The JavaScript shape: an Error made with napi_create_error whose `code` is
// the status name and whose `message` is the reason, with a `cause` property
// when there is one. A JavaScript exception that the module caught goes back
// as the very object that was thrown.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/memory.h"
#include "common/result.h"
#include "module/node_api.h"
#include "module/status.h"

namespace bcrypt_native::addon {

// A thrown JavaScript value held alive, with where it was caught. Released
// on that thread it unrefs (and deletes) the reference; anywhere else the
// reference is left untouched.
struct CapturedException {
  CapturedException(Reference thrown, napi_env env) noexcept;
  CapturedException(CapturedException&&) noexcept = default;
  CapturedException& operator=(CapturedException&&) noexcept = default;
  ~CapturedException();

  [[nodiscard]] bool belongs_to(napi_env current) const noexcept;

  Reference thrown;
  napi_env env;
  std::uint64_t thread;
};

class [[nodiscard]] AddonError {
 public:
  AddonError(Status status, std::string_view reason) noexcept;
  AddonError(napi_status status, std::string_view reason) noexcept
      : AddonError(status_from(status), reason) {}

  [[nodiscard]] Status status() const noexcept { return status_; }
  [[nodiscard]] std::string_view reason() const noexcept { return reason_; }
  [[nodiscard]] const AddonError* cause() const noexcept { return cause_.get(); }
  [[nodiscard]] const CapturedException* captured() const noexcept {
    return captured_ ? &*captured_ : nullptr;
  }

  void set_cause(AddonError cause) noexcept;
  void set_captured(CapturedException captured) noexcept;

 private:
  Status status_;
  String reason_;
  Owned<AddonError> cause_;
  std::optional<CapturedException> captured_;
};

template <class T>
using Outcome = Result<T, AddonError>;

// Turns a thrown JavaScript value into an AddonError ("GenericFailure", the
// value as text, the value captured, its `cause` followed).
[[nodiscard]] AddonError capture_exception(napi_env env, napi_value thrown) noexcept;

// After a failed call that may have run JavaScript: the exception it left
// pending, taken and captured, if there is one. (The host does not always
// report a throw as napi_pending_exception.)
[[nodiscard]] std::optional<AddonError> capture_if_pending(napi_env env) noexcept;

// The JavaScript value of an error: normally a new Error object.
[[nodiscard]] napi_value error_to_value(napi_env env, const AddonError& error) noexcept;

// Leaves a pending JavaScript exception; an exception already pending wins.
void throw_error(napi_env env, AddonError error) noexcept;

}  // namespace bcrypt_native::addon
