#include "async/abort_signal.h"

#include <cstdint>
#include <utility>

#include "common/memory.h"
#include "module/call_frame.h"

namespace bcrypt_native::tasks {
namespace {

using addon::AddonError;

// Marks a wrapped pointer as this module's registration list.
constexpr std::uint64_t kRegistrationListTag = 0x62'63'72'79'70'74'41'53;  // "bcryptAS"

struct RegistrationList {
  std::uint64_t tag = kRegistrationListTag;
  Vector<AbortRegistration> registrations;
};

void finalize_list(napi_env /*env*/, void* data, void* /*hint*/) {
  Destroy<RegistrationList>{}(static_cast<RegistrationList*>(data));
}

RegistrationList* as_list(void* data) noexcept {
  auto* list = static_cast<RegistrationList*>(data);
  return list != nullptr && list->tag == kRegistrationListTag ? list : nullptr;
}

// The object's list, taken off it, or a new one.
Owned<RegistrationList> take_list(napi_env env, napi_value object) noexcept {
  void* data = nullptr;
  if (napi_remove_wrap(env, object, &data) == napi_ok) {
    if (RegistrationList* list = as_list(data)) {
      return Owned<RegistrationList>(list);
    }
  }
  return make_owned<RegistrationList>();
}

addon::Outcome<AbortRegistration> register_on(napi_env env, napi_value object) noexcept {
  AbortRegistration registration{WorkCell::make(nullptr), AbortCell::make(AbortState::kPending)};
  Owned<RegistrationList> list = take_list(env, object);
  list->registrations.push_back(registration);
  napi_status status = napi_wrap(env, object, list.get(), finalize_list, nullptr, nullptr);
  if (status != napi_ok) {
    return AddonError(status, "Wrap AbortSignal failed");
  }
  static_cast<void>(list.release());  // owned by the wrap until the object is collected
  napi_value handler = nullptr;
  status = napi_create_function(env, "onabort", 7, on_abort, nullptr, &handler);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  status = napi_set_named_property(env, object, "onabort", handler);
  if (status != napi_ok) {
    return AddonError(status, "");
  }
  return registration;
}

// Cancels the work if it still waits in the queue.
void cancel(napi_env env, AbortRegistration& registration) noexcept {
  if (*registration.abort != AbortState::kPending || *registration.work == nullptr) {
    return;
  }
  if (napi_cancel_async_work(env, *registration.work) == napi_ok) {
    *registration.abort = AbortState::kAborted;
  }
}

napi_value raise(napi_env env, napi_status status, std::string_view reason) noexcept {
  addon::throw_error(env, AddonError(status, reason));
  return nullptr;
}

}  // namespace

addon::Outcome<std::optional<AbortRegistration>> convert_signal(napi_env env,
                                                                napi_value value) noexcept {
  return addon::convert_optional(env, value, register_on);
}

napi_value on_abort(napi_env env, napi_callback_info info) noexcept {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr);
  if (status != napi_ok) {
    return raise(env, status, "Get callback info in AbortController abort callback failed");
  }
  void* data = nullptr;
  status = napi_unwrap(env, receiver, &data);
  RegistrationList* list = status == napi_ok ? as_list(data) : nullptr;
  if (list == nullptr) {
    return raise(env, status == napi_ok ? napi_invalid_arg : status,
                 "Unwrap async_task from AbortSignal failed");
  }
  // After a completed task the walk goes on, so later queued tasks on a
  // shared signal are still cancelled.
  for (AbortRegistration& registration : list->registrations) {
    cancel(env, registration);
  }
  napi_value undefined = nullptr;
  status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    return raise(env, status, "Get undefined value in AbortController abort callback failed");
  }
  return undefined;
}

}  // namespace bcrypt_native::tasks
