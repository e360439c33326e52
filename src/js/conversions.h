// The call frame's conversions: the argument fetch that every exported
// function starts with, typed conversions of arguments and results, how an
// offending value is written into a string-conversion message, and the
// password, hash and salt arguments that may be a string or a byte array.
// Each gives its value or an AddonError that names the failed step.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/memory.h"
#include "js/errors.h"
#include "napi/reference.h"

namespace bcrypt_native::js {

// Exactly N slots: arguments not passed read as undefined, extra ones are
// ignored.
template <std::size_t N>
struct Arguments {
  std::array<napi_value, N> values{};
  napi_value receiver = nullptr;
  napi_value operator[](std::size_t index) const noexcept { return values[index]; }
};

[[nodiscard]] Result<Done> fetch_into(napi_env env, napi_callback_info info, std::size_t count,
                                      napi_value* values, napi_value* receiver) noexcept;

template <std::size_t N>
[[nodiscard]] Result<Arguments<N>> fetch_arguments(napi_env env, napi_callback_info info) noexcept {
  Arguments<N> arguments;
  BCRYPT_RETURN_IF_ERROR(fetch_into(env, info, N, arguments.values.data(), &arguments.receiver));
  return arguments;
}

// The probe's failure carries its status and an empty reason.
[[nodiscard]] Result<napi_valuetype> type_of(napi_env env, napi_value value) noexcept;

// "Undefined", "Null", ... as napi_typeof names them; "Unknown" for others.
[[nodiscard]] std::string_view type_name(napi_valuetype type) noexcept;

[[nodiscard]] Result<std::uint32_t> convert_uint32(napi_env env, napi_value value) noexcept;

// Only a JavaScript string converts; no coercion. A failure's message shows
// the value: its type name, with its text for a boolean or number, its JSON
// text for an object, its name for a function.
[[nodiscard]] Result<SecretBytes> convert_string(napi_env env, napi_value value) noexcept;

// undefined and null are absent. Gives the probe's failure when the type
// cannot be asked.
[[nodiscard]] Result<bool> is_absent(napi_env env, napi_value value) noexcept;

// Absent, or what `convert` gives for the value.
template <class Convert>
[[nodiscard]] auto convert_optional(napi_env env, napi_value value, Convert convert) noexcept
    -> Result<std::optional<std::remove_cvref_t<decltype(convert(env, value).value())>>> {
  using Value = std::remove_cvref_t<decltype(convert(env, value).value())>;
  BCRYPT_ASSIGN_OR_RETURN(const bool absent, is_absent(env, value));
  if (absent) {
    return std::optional<Value>{};
  }
  BCRYPT_ASSIGN_OR_RETURN(auto converted, convert(env, value));
  return std::optional<Value>(std::move(converted));
}

// A JavaScript string from UTF-8 bytes and their length.
[[nodiscard]] inline napi_status make_string(napi_env env, std::string_view text,
                                             napi_value* out) noexcept {
  return napi_create_string_utf8(env, text.data(), text.size(), out);
}

[[nodiscard]] Result<napi_value> string_result(napi_env env, std::string_view text) noexcept;
[[nodiscard]] Result<napi_value> boolean_result(napi_env env, bool flag) noexcept;

// ByteArgument: the bytes of a password, hash or salt argument, given as a
// JavaScript string (its UTF-8 bytes) or as an unsigned 8-bit typed array
// (its bytes), and who owns them.

using Bytes = std::span<const std::uint8_t>;

// What a computation reads of a byte argument: at most its first `limit`
// bytes, so that an argument's size never decides what is converted, copied
// or held. `overlong_utf8`: of a longer argument, whether it is valid UTF-8 as
// a whole still counts (a byte array is then read through in place, never
// copied; a string's conversion always is).
struct ByteUse {
  std::size_t limit;
  bool overlong_utf8 = false;
};

// A borrowed view is valid only during the call; owned bytes are wiped when
// released; a referenced array also keeps the JavaScript array alive until
// released on the JavaScript thread.
class ByteArgument {
 public:
  // Whether the argument had more bytes than its use reads, and if that use
  // asks, whether they were all valid UTF-8.
  enum class Length : std::uint8_t { kWhole, kOverlong, kOverlongNotUtf8 };

  [[nodiscard]] static ByteArgument borrowed(Bytes view, Length length) noexcept;
  [[nodiscard]] static ByteArgument owned(SecretBytes bytes, Length length) noexcept;
  [[nodiscard]] static ByteArgument referenced(napi::Reference array, Bytes view,
                                               Length length) noexcept;

  // The bytes read: the whole argument, or the first `limit` of a longer one.
  [[nodiscard]] Bytes bytes() const noexcept { return view_; }
  [[nodiscard]] Length length() const noexcept { return length_; }
  // Hands the owned bytes (a string's, or a referenced array's copy) to
  // their next owner; bytes() is empty afterwards, and a reference stays.
  [[nodiscard]] SecretBytes take_bytes() noexcept;
  // The reference to a byte array, empty for the other forms.
  [[nodiscard]] napi::Reference& array_reference() noexcept { return array_; }

 private:
  Bytes view_;
  SecretBytes owned_;
  napi::Reference array_;
  Length length_ = Length::kWhole;
};

// String first, then a byte array read in place (sync functions, salts).
[[nodiscard]] Result<ByteArgument> convert_string_first(napi_env env, napi_value value,
                                                        ByteUse use) noexcept;
// A byte array held by a reference (and its bytes read copied), then a
// string copied.
[[nodiscard]] Result<ByteArgument> convert_bytes_first(napi_env env, napi_value value,
                                                       ByteUse use) noexcept;

}  // namespace bcrypt_native::js
