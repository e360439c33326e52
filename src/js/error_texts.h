// The fixed texts of the module's failures as constants, one for each entry
// of error_texts.inc. Each is a NUL-terminated literal.
#pragma once

#include <string_view>

namespace bcrypt_native::frame::texts {

#define BCRYPT_TEXT(name, text) inline constexpr std::string_view name = text;
#include "frame/error_texts.inc"
#undef BCRYPT_TEXT

}  // namespace bcrypt_native::frame::texts
