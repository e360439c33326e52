#include "async/task_runner.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/address_set.h"
#include "common/lock.h"
#include "common/memory.h"
#include "common/stop_flag.h"
#include "js/conversions.h"
#include "napi/environment_probe.h"

namespace bcrypt_native::async {

// The environment's end.
namespace {

void finalize_watch(napi_env /*env*/, void* data, void* /*hint*/) {
  static_cast<EnvironmentShutdown*>(data)->release();
}

// process.exit() ends in a call of process.reallyExit(code), after the
// 'exit' event, on the main thread and in workers alike; Node.js then runs
// every work still queued on the pool before the process goes. Wrapping
// that one function marks the environment as ending in time. (An 'exit'
// listener would do as well, but it counts against the program's own limit
// of listeners on `process` and makes Node.js warn of a leak: it serves only
// where reallyExit cannot be replaced, being read-only or `process` frozen.
// A frozen `process` refuses to count the listener after adding it, hence
// the try.) The wrapper keeps what it calls in its closure from the moment
// it is installed, so that a program that later deletes or replaces
// globals (Reflect, say) cannot break its exit, and nothing native holds a
// JavaScript value. A reallyExit that returns, or throws, has not ended
// the environment (a test harness in Node.js's place): its end is called
// off, unless the environment can no longer run JavaScript (a worker's
// reallyExit returns after stopping it).
constexpr std::string_view kExitHookSource = R"js((function (beginShutdown, callOffShutdown) {
  const reallyExit = process.reallyExit;
  const apply = Reflect.apply;
  const hook = function (...args) {
    beginShutdown();
    try {
      return apply(reallyExit, this, args);
    } finally {
      callOffShutdown();
    }
  };
  if (typeof reallyExit === 'function') {
    try {
      process.reallyExit = hook;
    } catch {}
  }
  if (process.reallyExit !== hook) {
    try {
      process.on('exit', beginShutdown);
    } catch {}
  }
}))js";

napi_value on_really_exit(napi_env env, napi_callback_info /*info*/) noexcept {
  EnvironmentShutdown* watch = EnvironmentShutdown::of(env);
  if (watch != nullptr) {
    watch->begin();
  }
  return nullptr;
}

napi_value on_really_exit_returned(napi_env env, napi_callback_info /*info*/) noexcept {
  EnvironmentShutdown* watch = EnvironmentShutdown::of(env);
  if (watch != nullptr && napi::can_run_javascript(env)) {
    watch->call_off();
  }
  return nullptr;
}

napi_status install_exit_hook(napi_env env) noexcept {
  napi_value source = nullptr;
  napi_value installer = nullptr;
  napi_value hooks[2] = {nullptr, nullptr};
  napi_value global = nullptr;
  napi_status status =
      napi_create_string_utf8(env, kExitHookSource.data(), kExitHookSource.size(), &source);
  if (status == napi_ok) {
    status = napi_run_script(env, source, &installer);
  }
  if (status == napi_ok) {
    status = napi_create_function(env, "beginShutdown", NAPI_AUTO_LENGTH, on_really_exit, nullptr,
                                  &hooks[0]);
  }
  if (status == napi_ok) {
    status = napi_create_function(env, "callOffShutdown", NAPI_AUTO_LENGTH, on_really_exit_returned,
                                  nullptr, &hooks[1]);
  }
  if (status == napi_ok) {
    status = napi_get_global(env, &global);
  }
  if (status == napi_ok) {
    status = napi_call_function(env, global, installer, 2, hooks, nullptr);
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
  // The environment's share, dropped by finalize_watch.
  EnvironmentShutdown* installed = watch.release();
  hook_exit(env);
  installed->probe().open_bell(env);
}

bool cannot_run_javascript(napi_env env, js::Status failed) noexcept {
  return failed == js::Status::kPendingException &&
         napi::cannot_run_javascript(env, napi_pending_exception);
}

// The runner.

void release_argument(napi_env env, js::ByteArgument& argument) noexcept {
  const napi::Reference::Released released = argument.array_reference().release();
  if (released.unref != napi_ok) {
    raise(env, AddonError(released.unref, js::texts::kUnrefBytesFailed));
  }
  if (released.remove != napi_ok) {
    raise(env, AddonError(released.remove, js::texts::kDeleteBytesFailed));
  }
}

namespace {

// The AbortError object: message "AbortError", code "Cancelled", name "AbortError".
Result<napi_value> abort_error(napi_env env) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_status status = js::make_string(env, js::texts::kAbortErrorCode, &code);
  if (status == napi_ok) {
    status = js::make_string(env, js::texts::kAbortErrorName, &message);
  }
  if (status == napi_ok) {
    status = napi_create_error(env, code, message, &error);
  }
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  BCRYPT_ASSIGN_OR_RETURN(napi_value name, js::string_result(env, js::texts::kAbortErrorName));
  status = napi_set_named_property(env, error, "name", name);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return error;
}

}  // namespace

std::optional<AddonError> reject_aborted(napi_env env, napi_deferred deferred) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(napi_value error, abort_error(env));
  const napi_status status = napi_reject_deferred(env, deferred, error);
  if (status != napi_ok) {
    return AddonError(status, js::texts::kRejectAbortFailed);
  }
  return std::nullopt;
}

std::optional<AddonError> reject_with(napi_env env, napi_deferred deferred,
                                      const AddonError& error) noexcept {
  const napi_status status = napi_reject_deferred(env, deferred, js::error_to_value(env, error));
  if (status != napi_ok) {
    return AddonError(status, js::texts::kRejectFailed);
  }
  return std::nullopt;
}

std::optional<AddonError> resolve_with(napi_env env, napi_deferred deferred,
                                       Result<napi_value> value) noexcept {
  if (!value.ok()) {
    return reject_with(env, deferred, value.error());
  }
  const napi_status status = napi_resolve_deferred(env, deferred, value.value());
  if (status != napi_ok) {
    return AddonError(status, js::texts::kResolveFailed);
  }
  return std::nullopt;
}

void raise(napi_env env, AddonError error) noexcept { js::throw_error(env, std::move(error)); }

napi_value take_error(napi_env env, napi_value kept) noexcept {
  if (!js::is_exception_pending(env)) {
    return kept;
  }
  napi_value error = js::take_pending_exception(env);
  return kept != nullptr ? kept : error;
}

void drop_promise(napi_env env, napi_deferred deferred, napi_value undefined) noexcept {
  static_cast<void>(napi_resolve_deferred(env, deferred, undefined));
}

AddonError run_failure(std::string_view step, napi_status status) noexcept {
  return AddonError(status, join({step, js::texts::kRunName}));
}

// Abort signals.
namespace {

// Registrations of settled tasks are dropped from time to time, so that one
// long-lived signal does not keep an entry for every call it ever saw. Only
// `Complete` and `Aborted` entries go: the abort walk skips both, so nothing
// it does for live tasks changes, nor its order.
struct RegistrationList {
  AbortCell head;           // the first registration's cell; each links the next
  AbortCell* tail = &head;  // the empty link after the last one
  std::size_t count = 0;
  std::size_t prune_at = kFirstPrune;

  static constexpr std::size_t kFirstPrune = 16;

  RegistrationList() noexcept = default;
  RegistrationList(const RegistrationList&) = delete;
  RegistrationList& operator=(const RegistrationList&) = delete;
  // One cell at a time, so that a long chain is not let go of recursively.
  ~RegistrationList() {
    while (!head.empty()) {
      AbortCell first = std::move(head);
      head = std::move(first.next());
    }
  }

  void append(const AbortRegistration& registration) noexcept {
    if (count >= prune_at) {
      prune();
    }
    *tail = registration.abort;
    tail = &tail->next();
    ++count;
  }

  // Amortised: the next prune waits until the list has doubled again.
  void prune() noexcept {
    unlink_if([](const AbortCell& cell) { return *cell != AbortState::kPending; });
    prune_at = std::max(kFirstPrune, 2 * count);
  }

  void remove(const AbortRegistration& registration) noexcept {
    unlink_if([&](const AbortCell& cell) { return &*cell == &*registration.abort; });
  }

  template <class Visit>
  void for_each(Visit visit) noexcept {
    for (AbortCell* link = &head; !link->empty(); link = &link->next()) {
      visit(*link);
    }
  }

 private:
  template <class Drop>
  void unlink_if(Drop drop) noexcept {
    AbortCell* link = &head;
    while (!link->empty()) {
      if (drop(*link)) {
        AbortCell dropped = std::move(*link);
        *link = std::move(dropped.next());
        --count;
      } else {
        link = &link->next();
      }
    }
    tail = link;
  }
};

// The registration lists of this module that are wrapped onto objects,
// for the whole process. An object's wrap slot is shared with every other
// add-on, and a type tag would prove nothing about what sits in it: another
// add-on may have tagged the object, or wrapped it after a tag of ours. So
// a pointer found in the slot is taken for one of our lists only when it is
// listed here; until then it is compared, never read. A list leaves the
// registry when it is freed, so its address cannot come back as a stranger.
// Never destroyed: finalizers of ending environments may still look it up
// while the process exits. The addresses sit in one hash table, so that a
// new list costs no block of its own and adding, finding or removing one
// takes constant time on average, however many signal objects are alive or
// collected at once. Every environment's thread uses it: one lock guards it.
class LiveLists {
 public:
  static LiveLists& instance() noexcept {
    static LiveLists* const lists = make_owned<LiveLists>().release();
    return *lists;
  }

  void add(const RegistrationList* list) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    addresses_.insert(address_of(list));
  }
  void remove(const RegistrationList* list) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    addresses_.erase(address_of(list));
  }
  [[nodiscard]] bool contains(const void* data) const noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    return addresses_.contains(address_of(data));
  }

 private:
  static std::uintptr_t address_of(const void* pointer) noexcept {
    return reinterpret_cast<std::uintptr_t>(pointer);
  }

  mutable Mutex mutex_;
  AddressSet addresses_;
};

void free_list(RegistrationList* list) noexcept {
  LiveLists::instance().remove(list);
  Destroy<RegistrationList>{}(list);
}

void finalize_list(napi_env /*env*/, void* data, void* /*hint*/) {
  free_list(static_cast<RegistrationList*>(data));
}

// The list of ours that the object carries, or null.
RegistrationList* list_of(napi_env env, napi_value object) noexcept {
  void* data = nullptr;
  if (napi_unwrap(env, object, &data) != napi_ok || !LiveLists::instance().contains(data)) {
    return nullptr;
  }
  return static_cast<RegistrationList*>(data);
}

// Wraps a new list holding the one registration onto the object; the wrap
// owns the list from the moment napi_wrap succeeds, so no later failure
// frees it (the object's finalizer will). An object that another add-on
// has wrapped refuses the wrap and keeps its own.
napi_status attach_new_list(napi_env env, napi_value object,
                            const AbortRegistration& registration) noexcept {
  Owned<RegistrationList> list = make_owned<RegistrationList>();
  list->append(registration);
  LiveLists::instance().add(list.get());
  const napi_status status = napi_wrap(env, object, list.get(), finalize_list, nullptr, nullptr);
  if (status != napi_ok) {
    free_list(list.release());
    return status;
  }
  static_cast<void>(list.release());  // owned by the wrap until the object is collected
  return napi_ok;
}

// A call whose "onabort" could not be installed takes its registration back
// off the object, and the list too when that leaves it empty. The exception
// pending (a throwing setter) is set aside meanwhile: Node-API refuses calls
// while one is pending, and it must still be what the caller receives.
void withdraw(napi_env env, napi_value object, const AbortRegistration& registration) noexcept {
  napi_value pending = nullptr;
  bool is_pending = false;
  if (napi_is_exception_pending(env, &is_pending) == napi_ok && is_pending) {
    static_cast<void>(napi_get_and_clear_last_exception(env, &pending));
  }
  if (RegistrationList* list = list_of(env, object); list != nullptr) {
    list->remove(registration);
    void* data = nullptr;
    if (list->count == 0 && napi_remove_wrap(env, object, &data) == napi_ok) {
      free_list(list);
    }
  }
  if (pending != nullptr) {
    static_cast<void>(napi_throw(env, pending));
  }
}

napi_status install_handler(napi_env env, napi_value object) noexcept {
  napi_value handler = nullptr;
  const napi_status status = napi_create_function(env, "onabort", 7, on_abort, nullptr, &handler);
  if (status != napi_ok) {
    return status;
  }
  return napi_set_named_property(env, object, "onabort", handler);
}

Result<AbortRegistration> register_on(napi_env env, napi_value object) noexcept {
  AbortRegistration registration{AbortCell::make(AbortState::kPending)};
  // A list of ours already on the object is extended where it is: taking it
  // off and wrapping it again would leave a moment in which a failing call
  // (as every call fails while a worker is being terminated) loses it.
  if (RegistrationList* list = list_of(env, object); list != nullptr) {
    list->append(registration);
  } else if (const napi_status status = attach_new_list(env, object, registration);
             status != napi_ok) {
    return AddonError(status, js::texts::kWrapSignalFailed);
  }
  const napi_status status = install_handler(env, object);
  if (status != napi_ok) {
    withdraw(env, object, registration);
    return AddonError(status, "");
  }
  return registration;
}

// Cancels the work if it still waits in the queue; its flag then tells a
// lane that holds the task's digest to drop it.
void cancel(napi_env env, const AbortCell& cell) noexcept {
  if (*cell != AbortState::kPending || cell.work() == nullptr) {
    return;
  }
  if (napi_cancel_async_work(env, cell.work()) == napi_ok) {
    *cell = AbortState::kAborted;
    if (cell.cancel_flag() != nullptr) {
      raise_stop(*cell.cancel_flag());
    }
  }
}

napi_value raise_from_onabort(napi_env env, napi_status status, std::string_view reason) noexcept {
  js::throw_error(env, AddonError(status, reason));
  return nullptr;
}

}  // namespace

Result<std::optional<AbortRegistration>> convert_signal(napi_env env, napi_value value) noexcept {
  return js::convert_optional(env, value, register_on);
}

std::size_t registration_count(napi_env env, napi_value object) noexcept {
  const RegistrationList* list = list_of(env, object);
  return list != nullptr ? list->count : 0;
}

napi_value on_abort(napi_env env, napi_callback_info info) noexcept {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr);
  if (status != napi_ok) {
    return raise_from_onabort(env, status, js::texts::kOnabortCallbackInfoFailed);
  }
  void* data = nullptr;
  status = napi_unwrap(env, receiver, &data);
  if (status != napi_ok || !LiveLists::instance().contains(data)) {
    return raise_from_onabort(env, status == napi_ok ? napi_invalid_arg : status,
                              js::texts::kUnwrapSignalFailed);
  }
  auto* list = static_cast<RegistrationList*>(data);
  // After a completed task the walk goes on, so later queued tasks on a
  // shared signal are still cancelled.
  list->for_each([&](const AbortCell& cell) { cancel(env, cell); });
  napi_value undefined = nullptr;
  status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return raise_from_onabort(env, status, js::texts::kOnabortUndefinedFailed);
  }
  return undefined;
}

}  // namespace bcrypt_native::async
