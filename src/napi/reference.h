// Thin RAII over Node-API's reference handle, the one handle kind that
// outlives a call here: released by the destructor, copies deleted, a move
// leaves the source empty. Each member is a call or two of Node-API, so the
// whole class lives in this header.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <utility>

namespace bcrypt_native::napi {

// A strong reference (count 1) to a JavaScript value. It must be released on
// the JavaScript thread of the environment that made it.
class Reference {
 public:
  Reference() noexcept = default;
  Reference(napi_env env, napi_ref ref) noexcept : env_(env), ref_(ref) {}
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  Reference(Reference&& other) noexcept
      : env_(std::exchange(other.env_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}
  Reference& operator=(Reference&& other) noexcept {
    if (this != &other) {
      release();
      env_ = std::exchange(other.env_, nullptr);
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  ~Reference() { release(); }

  // Makes a reference with count 1 to `value`.
  [[nodiscard]] static napi_status create(napi_env env, napi_value value, Reference& out) noexcept {
    napi_ref ref = nullptr;
    const napi_status status = napi_create_reference(env, value, 1, &ref);
    if (status == napi_ok) {
      out = Reference(env, ref);
    }
    return status;
  }

  [[nodiscard]] bool empty() const noexcept { return ref_ == nullptr; }
  [[nodiscard]] napi_env env() const noexcept { return env_; }
  [[nodiscard]] napi_value value() const noexcept {
    napi_value result = nullptr;
    if (ref_ == nullptr || napi_get_reference_value(env_, ref_, &result) != napi_ok) {
      return nullptr;
    }
    return result;
  }

  // The outcome of letting go: the status of the unref and, if the count
  // dropped to zero, of the delete (napi_ok when not attempted).
  struct Released {
    napi_status unref = napi_ok;
    napi_status remove = napi_ok;
  };
  // What to do when the unref itself fails: delete anyway (a byte array held
  // for a task), or leave the reference alone (a captured exception).
  enum class AfterFailedUnref : std::uint8_t { kDelete, kKeep };
  // Unref, then delete once the count has dropped to 0. Leaves this empty.
  Released release(AfterFailedUnref policy = AfterFailedUnref::kDelete) noexcept {
    Released outcome;
    if (ref_ == nullptr) {
      return outcome;
    }
    std::uint32_t count = 1;
    outcome.unref = napi_reference_unref(env_, ref_, &count);
    const bool unref_failed = outcome.unref != napi_ok;
    if (unref_failed ? policy == AfterFailedUnref::kDelete : count == 0) {
      outcome.remove = napi_delete_reference(env_, ref_);
    }
    abandon();
    return outcome;
  }
  // Deletes the reference outright, whatever its count. Leaves this empty.
  void discard() noexcept {
    if (ref_ != nullptr) {
      static_cast<void>(napi_delete_reference(env_, ref_));
      abandon();
    }
  }
  // Forgets the handle without any Node-API call (wrong thread).
  void abandon() noexcept {
    env_ = nullptr;
    ref_ = nullptr;
  }

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

}  // namespace bcrypt_native::napi
