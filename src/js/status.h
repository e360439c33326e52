// The kind of a failure: Node-API's 23 status names in its numbering, plus
// Unknown for any other code. The name reaches JavaScript as an error's `code`.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

namespace bcrypt_native::frame {

enum class Status : std::uint8_t {
  kOk = 0,
  kInvalidArg,
  kObjectExpected,
  kStringExpected,
  kNameExpected,
  kFunctionExpected,
  kNumberExpected,
  kBooleanExpected,
  kArrayExpected,
  kGenericFailure,
  kPendingException,
  kCancelled,
  kEscapeCalledTwice,
  kHandleScopeMismatch,
  kCallbackScopeMismatch,
  kQueueFull,
  kClosing,
  kBigintExpected,
  kDateExpected,
  kArrayBufferExpected,
  kDetachableArraybufferExpected,
  kWouldDeadlock,
  kNoExternalBuffersAllowed,
  kUnknown,
};

[[nodiscard]] Status status_from(napi_status status) noexcept;
[[nodiscard]] std::string_view status_name(Status status) noexcept;

}  // namespace bcrypt_native::frame
