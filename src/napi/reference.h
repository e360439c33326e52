// Thin RAII over Node-API's reference handle, the one handle kind that
// outlives a call here: released by the destructor, copies deleted, a move
// leaves the source empty.
#pragma once

#include <node_api.h>

#include <cstdint>

namespace bcrypt_native::napi {

// A strong reference (count 1) to a JavaScript value. It must be released on
// the JavaScript thread of the environment that made it.
class Reference {
 public:
  Reference() noexcept = default;
  Reference(napi_env env, napi_ref ref) noexcept : env_(env), ref_(ref) {}
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  Reference(Reference&& other) noexcept;
  Reference& operator=(Reference&& other) noexcept;
  ~Reference();

  // Makes a reference with count 1 to `value`.
  [[nodiscard]] static napi_status create(napi_env env, napi_value value, Reference& out) noexcept;

  [[nodiscard]] bool empty() const noexcept { return ref_ == nullptr; }
  [[nodiscard]] napi_env env() const noexcept { return env_; }
  [[nodiscard]] napi_value value() const noexcept;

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
  Released release(AfterFailedUnref policy = AfterFailedUnref::kDelete) noexcept;
  // Deletes the reference outright, whatever its count. Leaves this empty.
  void discard() noexcept;
  // Forgets the handle without any Node-API call (wrong thread).
  void abandon() noexcept;

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

}  // namespace bcrypt_native::napi
