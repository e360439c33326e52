// Starting a task for a call that may have named an abort signal: the task
// runs with the registration's abort state, and the registration learns the
// work so that the signal can cancel it while it is still queued.
#pragma once

#include <node_api.h>

#include <optional>
#include <utility>

#include "async/abort_signal.h"
#include "async/task_runner.h"

namespace bcrypt_native::async {

template <class Task>
[[nodiscard]] Outcome<napi_value> run_with_signal(
    napi_env env, Task task, std::optional<AbortRegistration> registration) noexcept {
  std::optional<AbortCell> abort;
  if (registration) {
    abort = registration->abort;
  }
  BCRYPT_ASSIGN_OR_RETURN(RunningTask running, run(env, std::move(task), std::move(abort)));
  if (registration) {
    *registration->work = running.work;
  }
  return running.promise;
}

}  // namespace bcrypt_native::async
