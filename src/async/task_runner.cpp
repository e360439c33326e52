#include "async/task_runner.h"

#include "js/conversions.h"

namespace bcrypt_native::async {

AbortCell AbortCell::make(AbortState state) noexcept {
  AbortCell cell;
  cell.block_ = make_owned<Block>(Block{state, nullptr, nullptr, 1, AbortCell()}).release();
  return cell;
}

AbortCell::AbortCell(const AbortCell& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) {
    ++block_->shares;
  }
}

AbortCell& AbortCell::operator=(const AbortCell& other) noexcept {
  if (this != &other) {
    AbortCell copy(other);
    std::swap(block_, copy.block_);
  }
  return *this;
}

AbortCell& AbortCell::operator=(AbortCell&& other) noexcept {
  AbortCell moved(std::move(other));
  std::swap(block_, moved.block_);
  return *this;
}

AbortCell::~AbortCell() {
  if (block_ != nullptr && --block_->shares == 0) {
    Destroy<Block>{}(block_);
  }
}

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

void drop_promise(napi_env env, napi_deferred deferred, napi_value undefined) noexcept {
  static_cast<void>(napi_resolve_deferred(env, deferred, undefined));
}

AddonError run_failure(std::string_view step, napi_status status) noexcept {
  return AddonError(status, join({step, js::texts::kRunName}));
}

}  // namespace bcrypt_native::async
