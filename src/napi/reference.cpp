/*
 * Keeps a JavaScript value alive through one owned Node-API reference, whose handle and
 * environment move together. Creation takes a count of 1, and the destructor and move assignment
 * both give it back through release.
 */
#include "napi/reference.h"

#include <utility>

namespace bcrypt_native::napi {

Reference::Reference(Reference&& other) noexcept
    : env_(std::exchange(other.env_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}

Reference& Reference::operator=(Reference&& other) noexcept {
  if (this != &other) {
    release();
    env_ = std::exchange(other.env_, nullptr);
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

Reference::~Reference() { release(); }

napi_status Reference::create(napi_env env, napi_value value, Reference& out) noexcept {
  napi_ref ref = nullptr;
  const napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status == napi_ok) {
    // The move assignment releases whatever out held before; on failure out stays as it was.
    out = Reference(env, ref);
  }
  return status;
}

napi_value Reference::value() const noexcept {
  napi_value result = nullptr;
  if (ref_ == nullptr || napi_get_reference_value(env_, ref_, &result) != napi_ok) {
    return nullptr;
  }
  return result;
}

Reference::Released Reference::release(AfterFailedUnref policy) noexcept {
  Released outcome;
  if (ref_ == nullptr) {
    return outcome;
  }
  std::uint32_t count = 1;
  outcome.unref = napi_reference_unref(env_, ref_, &count);
  const bool unref_failed = outcome.unref != napi_ok;
  // A count of 1 drops to 0 and the reference is deleted; a count of 2 drops to 1 and it survives.
  // After a failed unref the count says nothing, so the policy decides.
  if (unref_failed ? policy == AfterFailedUnref::kDelete : count == 0) {
    outcome.remove = napi_delete_reference(env_, ref_);
  }
  // Emptied even when a call failed, so a second release does nothing.
  abandon();
  return outcome;
}

void Reference::discard() noexcept {
  if (ref_ != nullptr) {
    static_cast<void>(napi_delete_reference(env_, ref_));
    abandon();
  }
}

void Reference::abandon() noexcept {
  env_ = nullptr;
  ref_ = nullptr;
}

}  // namespace bcrypt_native::napi
