#include "async/environment_shutdown.h"

#include "common/memory.h"

namespace bcrypt_native::async {
namespace {

void finalize_watch(napi_env /*env*/, void* data, void* /*hint*/) {
  static_cast<EnvironmentShutdown*>(data)->release();
}

// `process._exiting` is set by Node.js just before it emits 'exit' for a real
// exit; an 'exit' emitted by hand leaves it unset and changes nothing here.
bool exiting(napi_env env, napi_value process) noexcept {
  napi_value flag = nullptr;
  bool value = false;
  return napi_get_named_property(env, process, "_exiting", &flag) == napi_ok &&
         napi_get_value_bool(env, flag, &value) == napi_ok && value;
}

napi_value on_process_exit(napi_env env, napi_callback_info info) noexcept {
  std::size_t argc = 0;
  napi_value process = nullptr;
  EnvironmentShutdown* watch = EnvironmentShutdown::of(env);
  if (watch != nullptr &&
      napi_get_cb_info(env, info, &argc, nullptr, &process, nullptr) == napi_ok &&
      exiting(env, process)) {
    watch->begin();
  }
  return nullptr;
}

napi_status add_exit_listener(napi_env env) noexcept {
  napi_value global = nullptr;
  napi_value process = nullptr;
  napi_value on = nullptr;
  napi_value event = nullptr;
  napi_value listener = nullptr;
  napi_status status = napi_get_global(env, &global);
  if (status == napi_ok) {
    status = napi_get_named_property(env, global, "process", &process);
  }
  if (status == napi_ok) {
    status = napi_get_named_property(env, process, "on", &on);
  }
  if (status == napi_ok) {
    status = napi_create_string_utf8(env, "exit", 4, &event);
  }
  if (status == napi_ok) {
    status = napi_create_function(env, "bcryptNativeExit", NAPI_AUTO_LENGTH, on_process_exit,
                                  nullptr, &listener);
  }
  if (status == napi_ok) {
    napi_value arguments[] = {event, listener};
    status = napi_call_function(env, process, on, 2, arguments, nullptr);
  }
  return status;
}

// Listens for 'exit' where there is a `process` to listen on. Whatever goes
// wrong, nothing stays pending: initialisation must look as if this never ran.
void listen_for_exit(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    return;
  }
  if (add_exit_listener(env) != napi_ok && napi_is_exception_pending(env, &pending) == napi_ok &&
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
  listen_for_exit(env);
}

bool cannot_run_javascript(napi_env env, js::Status failed) noexcept {
  if (failed != js::Status::kPendingException) {
    return false;
  }
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && !pending;
}

}  // namespace bcrypt_native::async
