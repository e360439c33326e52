/*
 * Translates Node-API status codes into the module's own kinds and those into their names, with
 * the enumerator's number serving as table index.
 */
#include "frame/status.h"

#include <array>

namespace bcrypt_native::frame {
namespace {

// The order must follow the enumerators in Status, and a new one needs its entry at the same
// position.
constexpr std::array<std::string_view, 24> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
    "Unknown",
};

}  // namespace

Status status_from(napi_status status) noexcept {
  const auto code = static_cast<int>(status);
  // Code 22 is the last that maps across; 23 and negative codes give kUnknown.
  if (code < 0 || code >= static_cast<int>(Status::kUnknown)) {
    return Status::kUnknown;
  }
  return static_cast<Status>(code);
}

std::string_view status_name(Status status) noexcept {
  return kStatusNames[static_cast<std::size_t>(status)];
}

}  // namespace bcrypt_native::frame
