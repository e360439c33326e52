// Abort signals: a call that names a signal object appends a registration to
// a list wrapped onto that object, and sets the object's `onabort` to a
// function that cancels every registered task still waiting in the queue.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>

#include "async/abort_state.h"
#include "frame/addon_error.h"

namespace bcrypt_native::async {

// One call's entry on a signal object.
struct AbortRegistration {
  WorkCell work;
  AbortCell abort;
};

// undefined or null: no signal. Any other value is taken as the signal
// object; a value that cannot be wrapped fails with "Wrap AbortSignal failed".
[[nodiscard]] frame::Outcome<std::optional<AbortRegistration>> convert_signal(
    napi_env env, napi_value value) noexcept;

// How many registrations the object carries: 0 without a list of ours.
[[nodiscard]] std::size_t registration_count(napi_env env, napi_value object) noexcept;

// The native side of the installed `onabort` function.
napi_value on_abort(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::async
