// How a failure travels and how it reaches JavaScript.
//
//   Status       the kind of a failure: Node-API's 23 status names in its
//                numbering, plus Unknown; the name becomes an error's `code`
//   AddonError   the failure record that every conversion and operation
//                gives instead of a value: status, reason, cause, and a
//                captured JavaScript exception
//   Result<T>    a value or an AddonError
//   texts        the fixed texts of the failures (error_texts.inc)
//   capture      a thrown JavaScript value turned into an AddonError
//   the throw    an AddonError becomes the pending exception, unless one is
//                pending already, which then wins
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/memory.h"
#include "common/result.h"
#include "napi/reference.h"

namespace bcrypt_native::js {

// The status names in Node-API's numbering, then Unknown for any other code.
#define BCRYPT_STATUSES(X)         \
  X(Ok)                            \
  X(InvalidArg)                    \
  X(ObjectExpected)                \
  X(StringExpected)                \
  X(NameExpected)                  \
  X(FunctionExpected)              \
  X(NumberExpected)                \
  X(BooleanExpected)               \
  X(ArrayExpected)                 \
  X(GenericFailure)                \
  X(PendingException)              \
  X(Cancelled)                     \
  X(EscapeCalledTwice)             \
  X(HandleScopeMismatch)           \
  X(CallbackScopeMismatch)         \
  X(QueueFull)                     \
  X(Closing)                       \
  X(BigintExpected)                \
  X(DateExpected)                  \
  X(ArrayBufferExpected)           \
  X(DetachableArraybufferExpected) \
  X(WouldDeadlock)                 \
  X(NoExternalBuffersAllowed)      \
  X(Unknown)

enum class Status : std::uint8_t {
#define BCRYPT_STATUS_ENUMERATOR(name) k##name,
  BCRYPT_STATUSES(BCRYPT_STATUS_ENUMERATOR)
#undef BCRYPT_STATUS_ENUMERATOR
};

[[nodiscard]] Status status_from(napi_status status) noexcept;
[[nodiscard]] std::string_view status_name(Status status) noexcept;

// The fixed texts of the module's failures as constants, one for each entry
// of error_texts.inc. Each is a NUL-terminated literal.
namespace texts {
#define BCRYPT_TEXT(name, text) inline constexpr std::string_view name = text;
#include "js/error_texts.inc"
#undef BCRYPT_TEXT
}  // namespace texts

// A thrown JavaScript value held alive, with where it was caught. Released
// on that thread it unrefs (and deletes) the reference; anywhere else the
// reference is left untouched.
struct CapturedException {
  CapturedException(napi::Reference thrown, napi_env env) noexcept;
  CapturedException(CapturedException&&) noexcept = default;
  CapturedException& operator=(CapturedException&&) noexcept = default;
  ~CapturedException();

  [[nodiscard]] bool belongs_to(napi_env current) const noexcept;

  napi::Reference thrown;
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

// The binding's one result type: common's Result with an AddonError.
template <class T>
using Result = bcrypt_native::Result<T, AddonError>;

// The UTF-8 bytes of a JavaScript string, fetched in two calls (length, then
// copy). Only a string converts: no coercion. This is the bare fetch; the
// conversion that explains a failure is convert_string (js/conversions.h).
struct StringFetchFailure {
  enum class Step : std::uint8_t { kLength, kCopy };
  Step step;
  napi_status status;
};
[[nodiscard]] bcrypt_native::Result<SecretBytes, StringFetchFailure> fetch_string(
    napi_env env, napi_value value) noexcept;

// The host's pending JavaScript exception, asked for and taken. Either call
// failing is an internal fault.
[[nodiscard]] bool is_exception_pending(napi_env env) noexcept;
[[nodiscard]] napi_value take_pending_exception(napi_env env) noexcept;
// Takes and drops the pending exception, if any.
void discard_pending_exception(napi_env env) noexcept;

// A thrown value: "GenericFailure", the value as text, the value itself
// captured, its `cause` followed.
[[nodiscard]] AddonError capture_exception(napi_env env, napi_value thrown) noexcept;

// After a failed call that may have run JavaScript: the exception it left
// pending, taken and captured, if there is one. (The host does not always
// report a throw as napi_pending_exception.)
[[nodiscard]] std::optional<AddonError> capture_if_pending(napi_env env) noexcept;

// The JavaScript value of an AddonError: an Error made with napi_create_error
// whose `code` is the status name and whose `message` is the reason, with a
// `cause` property when there is one. A JavaScript exception that the module
// caught goes back as the very object that was thrown.
[[nodiscard]] napi_value error_to_value(napi_env env, const AddonError& error) noexcept;

void throw_error(napi_env env, AddonError error) noexcept;

// Ends an exported function: the value, or a thrown error and no value.
[[nodiscard]] napi_value finish(napi_env env, Result<napi_value> outcome) noexcept;

// The entry callback of an exported function whose body gives its value or
// its failure: the one place where that failure becomes a throw.
template <Result<napi_value> (*body)(napi_env, napi_callback_info) noexcept>
napi_value entry(napi_env env, napi_callback_info info) noexcept {
  return finish(env, body(env, info));
}

}  // namespace bcrypt_native::js
