/*
 * Makes one release() call on the reference, then raises its two statuses separately, so a single
 * release can raise two errors, the unref failure first.
 */
#include "async/argument_release.h"

#include "async/task_runner.h"
#include "frame/error_texts.h"

namespace bcrypt_native::async {

void release_argument(napi_env env, frame::PasswordInput& input) noexcept {
  const napi::Reference::Released released = input.array_reference().release();
  if (released.unref != napi_ok) {
    raise(env, AddonError(released.unref, frame::texts::kUnrefBytesFailed));
  }
  if (released.remove != napi_ok) {
    raise(env, AddonError(released.remove, frame::texts::kDeleteBytesFailed));
  }
}

}  // namespace bcrypt_native::async
