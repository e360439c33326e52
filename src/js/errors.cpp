#include "frame/addon_error.h"

#include <cstdio>
#include <utility>

#include "common/platform.h"
#include "frame/error_texts.h"

namespace bcrypt_native::frame {
namespace {

void report_release_failure(std::string_view what, napi_status status) noexcept {
  const std::string_view name = status_name(status_from(status));
  std::fprintf(stderr, "%.*s failed: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
}

}  // namespace

CapturedException::CapturedException(napi::Reference thrown_value, napi_env captured_env) noexcept
    : thrown(std::move(thrown_value)), env(captured_env), thread(current_thread_id()) {}

CapturedException::~CapturedException() {
  if (thrown.empty()) {
    return;
  }
  if (thread != current_thread_id()) {
    thrown.abandon();
    return;
  }
  const napi::Reference::Released outcome =
      thrown.release(napi::Reference::AfterFailedUnref::kKeep);
  if (outcome.unref != napi_ok) {
    report_release_failure(texts::kUnrefErrorReference, outcome.unref);
  }
  if (outcome.remove != napi_ok) {
    report_release_failure(texts::kDeleteErrorReference, outcome.remove);
  }
}

bool CapturedException::belongs_to(napi_env current) const noexcept {
  return env == current && thread == current_thread_id();
}

AddonError::AddonError(Status status, std::string_view reason) noexcept
    : status_(status), reason_(reason) {}

void AddonError::set_cause(AddonError cause) noexcept {
  cause_ = make_owned<AddonError>(std::move(cause));
}

void AddonError::set_captured(CapturedException captured) noexcept {
  captured_.emplace(std::move(captured));
}

}  // namespace bcrypt_native::frame
