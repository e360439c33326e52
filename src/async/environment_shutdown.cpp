#include "async/environment_shutdown.h"

#include <string_view>

#include "common/memory.h"

namespace bcrypt_native::async {
namespace {

void finalize_watch(napi_env /*env*/, void* data, void* /*hint*/) {
  static_cast<EnvironmentShutdown*>(data)->release();
}

// process.exit() ends in a call of process.reallyExit(code), after the
// 'exit' event, on the main thread and in workers alike; Node.js then runs
// every work still queued on the pool before the process goes. Wrapping
// that one function marks the environment as ending in time. (An 'exit'
// listener would do as well, but it counts against the program's own limit
// of listeners on `process` and makes Node.js warn of a leak.) The wrapper
// keeps the function it replaces in a closure, so nothing native holds a
// JavaScript value, and calls it whatever it does itself.
constexpr std::string_view kExitHookSource = R"js((function (beginShutdown) {
  const reallyExit = process.reallyExit;
  if (typeof reallyExit !== 'function') return;
  process.reallyExit = function (...args) {
    beginShutdown();
    return Reflect.apply(reallyExit, this, args);
  };
}))js";

napi_value on_really_exit(napi_env env, napi_callback_info /*info*/) noexcept {
  EnvironmentShutdown* watch = EnvironmentShutdown::of(env);
  if (watch != nullptr) {
    watch->begin();
  }
  return nullptr;
}

napi_status install_exit_hook(napi_env env) noexcept {
  napi_value source = nullptr;
  napi_value installer = nullptr;
  napi_value begin = nullptr;
  napi_value global = nullptr;
  napi_status status =
      napi_create_string_utf8(env, kExitHookSource.data(), kExitHookSource.size(), &source);
  if (status == napi_ok) {
    status = napi_run_script(env, source, &installer);
  }
  if (status == napi_ok) {
    status = napi_create_function(env, "beginShutdown", NAPI_AUTO_LENGTH, on_really_exit, nullptr,
                                  &begin);
  }
  if (status == napi_ok) {
    status = napi_get_global(env, &global);
  }
  if (status == napi_ok) {
    status = napi_call_function(env, global, installer, 1, &begin, nullptr);
  }
  return status;
}

// Hooks the exit where there is a `process` with a reallyExit. Whatever goes
// wrong, nothing stays pending: initialisation must look as if this never ran.
void hook_exit(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    return;
  }
  if (install_exit_hook(env) != napi_ok && napi_is_exception_pending(env, &pending) == napi_ok &&
      pending) {
    napi_value ignored = nullptr;
    static_cast<void>(napi_get_and_clear_last_exception(env, &ignored));
  }
}

}  // namespace

EnvironmentShutdown* EnvironmentShutdown::of(napi_env env) noexcept {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) {
    return nullptr;
  }
  return static_cast<EnvironmentShutdown*>(data);
}

void EnvironmentShutdown::release() noexcept {
  if (--shares_ == 0) {
    Destroy<EnvironmentShutdown>{}(this);
  }
}

void watch_environment(napi_env env) noexcept {
  void* existing = nullptr;
  if (napi_get_instance_data(env, &existing) != napi_ok || existing != nullptr) {
    return;
  }
  Owned<EnvironmentShutdown> watch = make_owned<EnvironmentShutdown>();
  if (napi_set_instance_data(env, watch.get(), finalize_watch, nullptr) != napi_ok) {
    return;
  }
  static_cast<void>(watch.release());  // the environment's share, dropped by finalize_watch
  hook_exit(env);
}

bool cannot_run_javascript(napi_env env, js::Status failed) noexcept {
  if (failed != js::Status::kPendingException) {
    return false;
  }
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && !pending;
}

}  // namespace bcrypt_native::async
