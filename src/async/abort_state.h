// The per-task abort state that the task runner and an abort signal share.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "async/shared_cell.h"

namespace bcrypt_native::async {

enum class AbortState : std::uint8_t {
  kPending = 0,   // queued or running, or a cancel attempt failed
  kComplete = 1,  // the completion settled the Promise with the task's outcome
  kAborted = 2,   // the signal cancelled the work before it started
};

using AbortCell = SharedCell<AbortState>;
// The task's work handle once queued; null before, and for good if queueing failed.
using WorkCell = SharedCell<napi_async_work>;

}  // namespace bcrypt_native::async
