// Whether a JavaScript environment is going away.
//
// An environment that ends (process.exit(), a worker that exits or is
// terminated) still lets the pool run every queued work and calls each
// completion, but none of those Promises can be observed any more. So each
// environment keeps one flag, set as soon as its end is known:
//   - process.exit() on the environment's thread (it ends in
//     process.reallyExit, which this module wraps);
//   - a completion whose settling fails because the environment can no
//     longer run JavaScript (worker.terminate() gives no event).
// Pool threads read the flag before they start a computation and skip it,
// and a computation that watches the flag gives up part-way, so an ending
// environment waits at most for the computations already running;
// completions that find it set free what the task held without settling.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "common/stop_flag.h"
#include "js/errors.h"

namespace bcrypt_native::async {

class EnvironmentShutdown {
 public:
  // The environment's watch, or null where none was installed.
  [[nodiscard]] static EnvironmentShutdown* of(napi_env env) noexcept;

  // From any thread.
  [[nodiscard]] bool closing() const noexcept { return closing_.raised(); }
  void begin() const noexcept { closing_.raise(); }
  // The flag itself, for work that outlives its task.
  [[nodiscard]] const StopFlag& flag() const noexcept { return closing_; }

  // Shares are taken and dropped on the environment's JavaScript thread only.
  void retain() noexcept { ++shares_; }
  void release() noexcept;

 private:
  StopFlag closing_ = StopFlag::make();
  std::uint32_t shares_ = 1;  // the environment's own, dropped when it is torn down
  friend void watch_environment(napi_env env) noexcept;
};

// A task's counted hold on its environment's shutdown flag (empty where the
// environment has none): whether the environment is ending, readable from
// the pool thread.
class EnvironmentWatch {
 public:
  explicit EnvironmentWatch(EnvironmentShutdown* watch) noexcept : watch_(watch) {
    if (watch_ != nullptr) {
      watch_->retain();
    }
  }
  EnvironmentWatch(const EnvironmentWatch&) = delete;
  EnvironmentWatch& operator=(const EnvironmentWatch&) = delete;
  EnvironmentWatch(EnvironmentWatch&& other) noexcept : watch_(other.watch_) {
    other.watch_ = nullptr;
  }
  EnvironmentWatch& operator=(EnvironmentWatch&&) = delete;
  ~EnvironmentWatch() {
    if (watch_ != nullptr) {
      watch_->release();
    }
  }

  [[nodiscard]] bool closing() const noexcept { return watch_ != nullptr && watch_->closing(); }
  void begin() const noexcept {
    if (watch_ != nullptr) {
      watch_->begin();
    }
  }

 private:
  EnvironmentShutdown* watch_;
};

// Once per environment, while the module initialises it: attaches the watch
// as the environment's instance data and wraps process.reallyExit. Failing
// quietly: without a watch, tasks simply run to the end.
void watch_environment(napi_env env) noexcept;

// Whether a settling step that failed with `failed` failed only because the
// environment can no longer run JavaScript (it is being torn down): Node-API
// then answers "PendingException" with no exception pending.
[[nodiscard]] bool cannot_run_javascript(napi_env env, js::Status failed) noexcept;

}  // namespace bcrypt_native::async
