// PasswordInput: the bytes of a password, hash or salt argument, given as a
// JavaScript string (its UTF-8 bytes) or as an unsigned 8-bit typed array
// (its bytes), and who owns them.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>

#include "common/memory.h"
#include "frame/addon_error.h"
#include "napi/reference.h"

namespace bcrypt_native::frame {

using Bytes = std::span<const std::uint8_t>;

// A borrowed view is valid only during the call; owned bytes are wiped when
// released; a referenced array also keeps the JavaScript array alive until
// released on the JavaScript thread.
class PasswordInput {
 public:
  [[nodiscard]] static PasswordInput borrowed(Bytes view) noexcept;
  [[nodiscard]] static PasswordInput owned(SecretBytes bytes) noexcept;
  [[nodiscard]] static PasswordInput referenced(napi::Reference array, Bytes view) noexcept;

  [[nodiscard]] Bytes bytes() const noexcept { return view_; }
  // The reference to a byte array, empty for the other forms.
  [[nodiscard]] napi::Reference& array_reference() noexcept { return array_; }

 private:
  Bytes view_;
  SecretBytes owned_;
  napi::Reference array_;
};

// String first, then a byte array read in place (sync functions, salts).
[[nodiscard]] Outcome<PasswordInput> convert_password_string_first(napi_env env,
                                                                   napi_value value) noexcept;
// A byte array held by a reference (and copied), then a string copied.
[[nodiscard]] Outcome<PasswordInput> convert_password_bytes_first(napi_env env,
                                                                  napi_value value) noexcept;

}  // namespace bcrypt_native::frame
