#include "async/abort_signal.h"

#include <utility>

#include "common/memory.h"
#include "frame/conversions.h"
#include "frame/error_texts.h"
#include "frame/throw_error.h"

namespace bcrypt_native::async {
namespace {

using frame::AddonError;

// Marks an object that carries this module's registration list. The wrap
// slot is shared with every other add-on, so a wrapped pointer is taken to
// be a list only on an object with this tag: a foreign pointer is never read.
constexpr napi_type_tag kRegistrationListTag = {0x6263'7279'7074'2d6e, 0x6174'6976'652d'4153};

struct RegistrationList {
  Vector<AbortRegistration> registrations;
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

// Wraps the list onto the object, and tags an object that is new to it.
napi_status attach_list(napi_env env, napi_value object, RegistrationList* list,
                        bool tagged) noexcept {
  napi_status status = napi_wrap(env, object, list, finalize_list, nullptr, nullptr);
  if (status != napi_ok || tagged) {
    return status;
  }
  status = napi_type_tag_object(env, object, &kRegistrationListTag);
  if (status != napi_ok) {
    // Untagged, the list could never be found again: take it back off.
    void* ignored = nullptr;
    static_cast<void>(napi_remove_wrap(env, object, &ignored));
  }
  return status;
}

frame::Outcome<AbortRegistration> register_on(napi_env env, napi_value object) noexcept {
  AbortRegistration registration{WorkCell::make(nullptr), AbortCell::make(AbortState::kPending)};
  const bool tagged = carries_list(env, object);
  Owned<RegistrationList> list = take_list(env, object, tagged);
  list->registrations.push_back(registration);
  napi_status status = attach_list(env, object, list.get(), tagged);
  if (status != napi_ok) {
    return AddonError(status, frame::texts::kWrapSignalFailed);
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
  frame::throw_error(env, AddonError(status, reason));
  return nullptr;
}

}  // namespace

frame::Outcome<std::optional<AbortRegistration>> convert_signal(napi_env env,
                                                                napi_value value) noexcept {
  return frame::convert_optional(env, value, register_on);
}

napi_value on_abort(napi_env env, napi_callback_info info) noexcept {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr);
  if (status != napi_ok) {
    return raise(env, status, frame::texts::kOnabortCallbackInfoFailed);
  }
  void* data = nullptr;
  status = carries_list(env, receiver) ? napi_unwrap(env, receiver, &data) : napi_invalid_arg;
  if (status != napi_ok || data == nullptr) {
    return raise(env, status == napi_ok ? napi_invalid_arg : status,
                 frame::texts::kUnwrapSignalFailed);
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
    return raise(env, status, frame::texts::kOnabortUndefinedFailed);
  }
  return undefined;
}

}  // namespace bcrypt_native::async
