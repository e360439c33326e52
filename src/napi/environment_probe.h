// Whether a JavaScript environment can still run JavaScript, asked from any
// thread. An environment that is being torn down (worker.terminate() gives
// no event) learns it only when its own thread tries a call: Node-API then
// refuses even a call that runs no JavaScript. Work that runs long on the
// pool for an environment asks its probe now and then; the probe rings a
// thread-safe function, whose calls the environment's thread runs even
// while its end waits for the pool, and there raises the environment's stop
// flag if the call is refused.
//
// A probe is a handle: the environment's shutdown watch, every job that
// runs for it and the thread-safe function each hold a share, counted
// atomically, so the probe outlives every ask from a pool thread; the last
// share frees it, on whichever thread lets go. The host closes the
// thread-safe function when the environment is torn down; from then on an
// ask does nothing (a lock keeps askers off it while it closes).
#pragma once

#include <node_api.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "common/lock.h"
#include "common/memory.h"
#include "common/stop_flag.h"

namespace bcrypt_native::napi {

class EnvironmentProbe {
 public:
  EnvironmentProbe() noexcept = default;  // empty: never asks, its flag never raised
  // A probe that raises `ending` where the environment can no longer run
  // JavaScript; it asks nothing until its bell is opened.
  [[nodiscard]] static EnvironmentProbe make(StopFlag ending) noexcept;

  // JavaScript thread, once: opens the bell, a thread-safe function that
  // never keeps the environment's loop alive. Where the host refuses it, the
  // probe never asks.
  void open_bell(napi_env env) const noexcept;
  // Any thread, while a share is held: asks the environment's thread to look
  // soon whether it can still run JavaScript, unless a look already waits or
  // the flag is raised. Returns at once.
  void ask() const noexcept;

  // The flag the probe raises (an empty one for an empty probe).
  [[nodiscard]] StopFlag ending() const noexcept;
  // The same probe (two empty ones are the same): one environment.
  [[nodiscard]] bool same_as(const EnvironmentProbe& other) const noexcept {
    return state_.shares_with(other.state_);
  }

 private:
  struct State {
    explicit State(StopFlag flag) noexcept : ending(std::move(flag)) {}
    StopFlag ending;
    // Guards the bell, which the host closes on the JavaScript thread,
    // against the pool threads that ring it.
    Mutex bell_lock;
    napi_threadsafe_function bell = nullptr;
    bool look_pending = false;  // one look at a time is enough
  };

  static void look(napi_env env, napi_value js_callback, void* context, void* data) noexcept;
  static void close_bell(napi_env env, void* data, void* hint) noexcept;

  Shared<State, std::atomic<std::uint32_t>> state_;
};

// Whether a call that failed with `failed` failed only because the
// environment can no longer run JavaScript (it is being torn down): Node-API
// then answers napi_pending_exception with no exception pending.
[[nodiscard]] bool cannot_run_javascript(napi_env env, napi_status failed) noexcept;

// Whether the environment can still run JavaScript: a call that runs none,
// which Node-API refuses, as it refuses every such call, once it cannot.
[[nodiscard]] bool can_run_javascript(napi_env env) noexcept;

}  // namespace bcrypt_native::napi
