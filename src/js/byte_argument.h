// ByteArgument: the bytes of a password, hash or salt argument, given as a
// JavaScript string (its UTF-8 bytes) or as an unsigned 8-bit typed array
// (its bytes), and who owns them.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>

#include "common/memory.h"
#include "js/errors.h"
#include "napi/reference.h"

namespace bcrypt_native::js {

using Bytes = std::span<const std::uint8_t>;

// A borrowed view is valid only during the call; owned bytes are wiped when
// released; a referenced array also keeps the JavaScript array alive until
// released on the JavaScript thread.
class ByteArgument {
 public:
  [[nodiscard]] static ByteArgument borrowed(Bytes view) noexcept;
  [[nodiscard]] static ByteArgument owned(SecretBytes bytes) noexcept;
  [[nodiscard]] static ByteArgument referenced(napi::Reference array, Bytes view) noexcept;

  [[nodiscard]] Bytes bytes() const noexcept { return view_; }
  // Hands the owned bytes (a string's, or a referenced array's copy) to
  // their next owner; bytes() is empty afterwards, and a reference stays.
  [[nodiscard]] SecretBytes take_bytes() noexcept;
  // The reference to a byte array, empty for the other forms.
  [[nodiscard]] napi::Reference& array_reference() noexcept { return array_; }

 private:
  Bytes view_;
  SecretBytes owned_;
  napi::Reference array_;
};

// String first, then a byte array read in place (sync functions, salts).
[[nodiscard]] Result<ByteArgument> convert_string_first(napi_env env, napi_value value) noexcept;
// A byte array held by a reference (and copied), then a string copied.
[[nodiscard]] Result<ByteArgument> convert_bytes_first(napi_env env, napi_value value) noexcept;

}  // namespace bcrypt_native::js
