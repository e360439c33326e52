/*
 * Asks for, takes and drops the environment's pending exception, treating a failed query as fatal
 * because no caller could tell what state the host is in.
 */
#include "frame/pending_exception.h"

#include "common/fatal.h"
#include "frame/error_texts.h"

namespace bcrypt_native::frame {

bool is_exception_pending(napi_env env) noexcept {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal(texts::kCheckExceptionFailed);
  }
  return pending;
}

napi_value take_pending_exception(napi_env env) noexcept {
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
    fatal(texts::kClearExceptionFailed);
  }
  return exception;
}

void discard_pending_exception(napi_env env) noexcept {
  // Asking first means that nothing is taken when no exception is pending.
  if (is_exception_pending(env)) {
    static_cast<void>(take_pending_exception(env));
  }
}

}  // namespace bcrypt_native::frame
