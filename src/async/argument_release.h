// Letting go of a byte-array argument held for a task, on the JavaScript
// thread once the task has ended.
#pragma once

#include <node_api.h>

#include "frame/byte_argument.h"

namespace bcrypt_native::async {

// Unref, then delete, the array's reference; a failure of either is raised
// (no JavaScript caller is on the stack) and the release goes on.
void release_argument(napi_env env, frame::PasswordInput& input) noexcept;

}  // namespace bcrypt_native::async
