#include "napi/environment_probe.h"

#include <string_view>

namespace bcrypt_native::napi {
namespace {

// The name the host gives the bell's calls (async hooks see it).
constexpr std::string_view kBellName = "bcrypt-native:environment-end";

}  // namespace

EnvironmentProbe EnvironmentProbe::make(StopFlag ending) noexcept {
  EnvironmentProbe probe;
  probe.state_ = decltype(state_)::make(std::move(ending));
  return probe;
}

// The bell's context is a share of the probe of its own, let go of when the
// host closes the bell. In WebAssembly there is no bell: the pool's threads
// are the environment's own workers, which end with it, and they have no
// Node-API to ring one with.
void EnvironmentProbe::open_bell(napi_env env) const noexcept {
#if defined(__wasm__)
  static_cast<void>(env);
  return;
#endif
  if (state_.empty()) {
    return;
  }
  napi_value name = nullptr;
  napi_threadsafe_function bell = nullptr;
  Owned<EnvironmentProbe> share = make_owned<EnvironmentProbe>(*this);
  napi_status status = napi_create_string_utf8(env, kBellName.data(), kBellName.size(), &name);
  if (status == napi_ok) {
    status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, share.get(),
                                             close_bell, share.get(), look, &bell);
  }
  if (status != napi_ok) {
    return;
  }
  static_cast<void>(share.release());  // owned by the bell until the host closes it
  if (napi_unref_threadsafe_function(env, bell) != napi_ok) {
    static_cast<void>(napi_release_threadsafe_function(bell, napi_tsfn_abort));
    return;
  }
  const ScopedLock<Mutex> lock(state_->bell_lock);
  state_->bell = bell;
}

void EnvironmentProbe::ask() const noexcept {
  if (state_.empty()) {
    return;
  }
  State& state = *state_;
  const ScopedLock<Mutex> lock(state.bell_lock);
  if (state.bell == nullptr || state.look_pending || state.ending.raised()) {
    return;
  }
  state.look_pending =
      napi_call_threadsafe_function(state.bell, nullptr, napi_tsfn_nonblocking) == napi_ok;
}

StopFlag EnvironmentProbe::ending() const noexcept {
  return state_.empty() ? StopFlag() : state_->ending;
}

// On the environment's JavaScript thread; without an environment when the
// host empties the bell's queue as it closes it.
void EnvironmentProbe::look(napi_env env, napi_value /*js_callback*/, void* context,
                            void* /*data*/) noexcept {
  State& state = *static_cast<EnvironmentProbe*>(context)->state_;
  {
    const ScopedLock<Mutex> lock(state.bell_lock);
    state.look_pending = false;
  }
  if (env != nullptr && !can_run_javascript(env)) {
    state.ending.raise();
  }
}

void EnvironmentProbe::close_bell(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  Owned<EnvironmentProbe> share(static_cast<EnvironmentProbe*>(data));
  const ScopedLock<Mutex> lock(share->state_->bell_lock);
  share->state_->bell = nullptr;
}

bool cannot_run_javascript(napi_env env, napi_status failed) noexcept {
  if (failed != napi_pending_exception) {
    return false;
  }
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && !pending;
}

bool can_run_javascript(napi_env env) noexcept {
  napi_value undefined = nullptr;
  bool same = false;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status == napi_ok) {
    status = napi_strict_equals(env, undefined, undefined, &same);
  }
  return !cannot_run_javascript(env, status);
}

}  // namespace bcrypt_native::napi
