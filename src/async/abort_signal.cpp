#include "async/abort_signal.h"

#include <algorithm>
#include <utility>

#include "common/memory.h"
#include "js/conversions.h"

namespace bcrypt_native::async {
namespace {

// Marks an object that carries this module's registration list. The wrap
// slot is shared with every other add-on, so a wrapped pointer is taken to
// be a list only on an object with this tag: a foreign pointer is never read.
constexpr napi_type_tag kRegistrationListTag = {0x6263'7279'7074'2d6e, 0x6174'6976'652d'4153};

// Registrations of settled tasks are dropped from time to time, so that one
// long-lived signal does not keep an entry for every call it ever saw. Only
// `Complete` and `Aborted` entries go: the abort walk skips both, so nothing
// it does for live tasks changes, nor its order.
struct RegistrationList {
  Vector<AbortRegistration> registrations;
  std::size_t prune_at = kFirstPrune;

  static constexpr std::size_t kFirstPrune = 16;

  void append(AbortRegistration registration) noexcept {
    if (registrations.size() >= prune_at) {
      prune();
    }
    registrations.push_back(std::move(registration));
  }

  // Amortised: the next prune waits until the list has doubled again.
  void prune() noexcept {
    std::erase_if(registrations, [](const AbortRegistration& registration) {
      return *registration.abort != AbortState::kPending;
    });
    prune_at = std::max(kFirstPrune, 2 * registrations.size());
  }

  void remove(const AbortRegistration& registration) noexcept {
    std::erase_if(registrations, [&](const AbortRegistration& entry) {
      return &*entry.abort == &*registration.abort;
    });
  }
};

void finalize_list(napi_env /*env*/, void* data, void* /*hint*/) {
  Destroy<RegistrationList>{}(static_cast<RegistrationList*>(data));
}

bool carries_list(napi_env env, napi_value object) noexcept {
  bool tagged = false;
  return napi_check_object_type_tag(env, object, &kRegistrationListTag, &tagged) == napi_ok &&
         tagged;
}

// The object's list, taken off it, or a new one.
Owned<RegistrationList> take_list(napi_env env, napi_value object, bool tagged) noexcept {
  void* data = nullptr;
  if (tagged && napi_remove_wrap(env, object, &data) == napi_ok && data != nullptr) {
    return Owned<RegistrationList>(static_cast<RegistrationList*>(data));
  }
  return make_owned<RegistrationList>();
}

// Wraps the list onto the object; on success the wrap owns it. The tag goes
// first: once napi_wrap has succeeded the list belongs to the object, and a
// step failing after it (as every call does while a worker is being
// terminated) must not free what the object's finalizer will free again. A
// tag on an object left without a list is harmless: it just finds none.
napi_status attach_list(napi_env env, napi_value object, Owned<RegistrationList>& list,
                        bool tagged) noexcept {
  if (!tagged) {
    const napi_status status = napi_type_tag_object(env, object, &kRegistrationListTag);
    if (status != napi_ok) {
      return status;
    }
  }
  const napi_status status = napi_wrap(env, object, list.get(), finalize_list, nullptr, nullptr);
  if (status == napi_ok) {
    static_cast<void>(list.release());  // owned by the wrap until the object is collected
  }
  return status;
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
  void* data = nullptr;
  if (carries_list(env, object) && napi_unwrap(env, object, &data) == napi_ok && data != nullptr) {
    auto* list = static_cast<RegistrationList*>(data);
    list->remove(registration);
    if (list->registrations.empty() && napi_remove_wrap(env, object, &data) == napi_ok) {
      finalize_list(env, data, nullptr);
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
  const bool tagged = carries_list(env, object);
  Owned<RegistrationList> list = take_list(env, object, tagged);
  list->append(registration);
  napi_status status = attach_list(env, object, list, tagged);
  if (status != napi_ok) {
    return AddonError(status, js::texts::kWrapSignalFailed);
  }
  status = install_handler(env, object);
  if (status != napi_ok) {
    withdraw(env, object, registration);
    return AddonError(status, "");
  }
  return registration;
}

// Cancels the work if it still waits in the queue.
void cancel(napi_env env, AbortRegistration& registration) noexcept {
  if (*registration.abort != AbortState::kPending || registration.abort.work() == nullptr) {
    return;
  }
  if (napi_cancel_async_work(env, registration.abort.work()) == napi_ok) {
    *registration.abort = AbortState::kAborted;
  }
}

napi_value raise(napi_env env, napi_status status, std::string_view reason) noexcept {
  js::throw_error(env, AddonError(status, reason));
  return nullptr;
}

}  // namespace

Result<std::optional<AbortRegistration>> convert_signal(napi_env env, napi_value value) noexcept {
  return js::convert_optional(env, value, register_on);
}

std::size_t registration_count(napi_env env, napi_value object) noexcept {
  void* data = nullptr;
  if (!carries_list(env, object) || napi_unwrap(env, object, &data) != napi_ok || data == nullptr) {
    return 0;
  }
  return static_cast<RegistrationList*>(data)->registrations.size();
}

napi_value on_abort(napi_env env, napi_callback_info info) noexcept {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr);
  if (status != napi_ok) {
    return raise(env, status, js::texts::kOnabortCallbackInfoFailed);
  }
  void* data = nullptr;
  status = carries_list(env, receiver) ? napi_unwrap(env, receiver, &data) : napi_invalid_arg;
  if (status != napi_ok || data == nullptr) {
    return raise(env, status == napi_ok ? napi_invalid_arg : status,
                 js::texts::kUnwrapSignalFailed);
  }
  auto* list = static_cast<RegistrationList*>(data);
  // After a completed task the walk goes on, so later queued tasks on a
  // shared signal are still cancelled.
  for (AbortRegistration& registration : list->registrations) {
    cancel(env, registration);
  }
  napi_value undefined = nullptr;
  status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return raise(env, status, js::texts::kOnabortUndefinedFailed);
  }
  return undefined;
}

}  // namespace bcrypt_native::async
