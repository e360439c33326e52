// Abort signals: a call that names a signal object appends a registration to
// a list wrapped onto that object, and sets the object's `onabort` to a
// function that cancels every registered task still waiting in the queue.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "async/task_runner.h"
#include "js/errors.h"

namespace bcrypt_native::async {

// One call's entry on a signal object: the cell it shares with the task.
struct AbortRegistration {
  AbortCell abort;
};

// undefined or null: no signal. Any other value is taken as the signal
// object; a value that cannot be wrapped fails with "Wrap AbortSignal failed".
[[nodiscard]] Result<std::optional<AbortRegistration>> convert_signal(napi_env env,
                                                                      napi_value value) noexcept;

// How many registrations the object carries: 0 without a list of ours.
[[nodiscard]] std::size_t registration_count(napi_env env, napi_value object) noexcept;

// The native side of the installed `onabort` function.
napi_value on_abort(napi_env env, napi_callback_info info) noexcept;

// Starts a task for a call that may have named an abort signal: the task
// runs with the registration's cell, which then learns the work, so that
// the signal can cancel it while it is still queued.
template <class Task>
[[nodiscard]] Result<napi_value> run_with_signal(
    napi_env env, Task task, std::optional<AbortRegistration> registration) noexcept {
  std::optional<AbortCell> abort;
  if (registration) {
    abort = registration->abort;
  }
  BCRYPT_ASSIGN_OR_RETURN(RunningTask running, run(env, std::move(task), std::move(abort)));
  if (registration) {
    registration->abort.work() = running.work;
  }
  return running.promise;
}

}  // namespace bcrypt_native::async
