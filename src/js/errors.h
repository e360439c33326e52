// AddonError, the failure record that every conversion and operation gives
// instead of a value, and Outcome<T>, a value or that record.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/memory.h"
#include "common/result.h"
#include "frame/status.h"
#include "napi/reference.h"

namespace bcrypt_native::frame {

// A thrown JavaScript value held alive, with where it was caught. Released
// on that thread it unrefs (and deletes) the reference; anywhere else the
// reference is left untouched.
struct CapturedException {
  CapturedException(napi::Reference thrown, napi_env env) noexcept;
  CapturedException(CapturedException&&) noexcept = default;
  CapturedException& operator=(CapturedException&&) noexcept = default;
  ~CapturedException();

  [[nodiscard]] bool belongs_to(napi_env current) const noexcept;

  napi::Reference thrown;
  napi_env env;
  std::uint64_t thread;
};

class [[nodiscard]] AddonError {
 public:
  AddonError(Status status, std::string_view reason) noexcept;
  AddonError(napi_status status, std::string_view reason) noexcept
      : AddonError(status_from(status), reason) {}

  [[nodiscard]] Status status() const noexcept { return status_; }
  [[nodiscard]] std::string_view reason() const noexcept { return reason_; }
  [[nodiscard]] const AddonError* cause() const noexcept { return cause_.get(); }
  [[nodiscard]] const CapturedException* captured() const noexcept {
    return captured_ ? &*captured_ : nullptr;
  }

  void set_cause(AddonError cause) noexcept;
  void set_captured(CapturedException captured) noexcept;

 private:
  Status status_;
  String reason_;
  Owned<AddonError> cause_;
  std::optional<CapturedException> captured_;
};

template <class T>
using Outcome = Result<T, AddonError>;

}  // namespace bcrypt_native::frame
