// The WebAssembly module's interface: the password core behind a few C
// functions over the instance's linear memory. The JavaScript layer
// (lib/wasm/) converts arguments, builds errors and runs the Promise work on
// worker threads; this file only moves bytes in and out of the core.
//
// Byte arguments are (pointer, length) pairs into blocks from bn_allocate;
// outputs go to a block of at least kOutputCapacity bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/memory.h"
#include "common/platform_wasi.h"
#include "common/utf8.h"
#include "password/hashing.h"
#include "password/salt_strings.h"
#include "password/verification.h"

namespace {

using bcrypt_native::password::BcryptVersion;
using bcrypt_native::password::Bytes;

constexpr std::size_t kOutputCapacity = 64;
static_assert(kOutputCapacity >= bcrypt_native::password::kCostMessageCapacity);
static_assert(kOutputCapacity >= bcrypt_native::password::kMaxSaltStringLength);
static_assert(kOutputCapacity >= bcrypt_native::password::kHashStringLength);

Bytes bytes_at(const std::uint8_t* data, std::size_t length) noexcept { return {data, length}; }

std::size_t write_text(std::string_view text, char* out) noexcept {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

// The verification results as the loader reads them.
enum VerifyAnswer : std::int32_t { kNoMatch = 0, kMatch = 1, kHashNotUtf8 = 2 };

}  // namespace

extern "C" {

__attribute__((export_name("bn_output_capacity"))) std::size_t bn_output_capacity() {
  return kOutputCapacity;
}

__attribute__((export_name("bn_allocate"))) void* bn_allocate(std::size_t size) {
  return bcrypt_native::allocate(size);
}

// Every block the loader filled goes back wiped: it may have held a password.
__attribute__((export_name("bn_release"))) void bn_release(void* block, std::size_t size) {
  bcrypt_native::release_wiped(block, size);
}

__attribute__((export_name("bn_set_thread_id"))) void bn_set_thread_id(std::uint32_t id) {
  bcrypt_native::set_current_thread_id(id);
}

// 16 bytes from this instance's generator.
__attribute__((export_name("bn_fresh_salt"))) void bn_fresh_salt(std::uint8_t* out) {
  const auto salt = bcrypt_native::password::fresh_salt();
  std::memcpy(out, salt.data(), salt.size());
}

// The hash string of version 2b (its length returned), or the cost error's
// message (minus its length).
__attribute__((export_name("bn_hash"))) std::int32_t bn_hash(const std::uint8_t* password,
                                                             std::size_t password_length,
                                                             std::uint32_t cost,
                                                             const std::uint8_t* salt,
                                                             std::size_t salt_length, char* out) {
  const auto salt_bytes = bcrypt_native::password::salt_from_bytes(bytes_at(salt, salt_length));
  auto result = bcrypt_native::password::compute_hash_string(bytes_at(password, password_length),
                                                             cost, salt_bytes);
  if (!result.ok()) {
    const auto message = bcrypt_native::password::describe(result.error());
    return -static_cast<std::int32_t>(write_text(message.view(), out));
  }
  return static_cast<std::int32_t>(write_text(result.value().view(), out));
}

__attribute__((export_name("bn_verify"))) std::int32_t bn_verify(const std::uint8_t* password,
                                                                 std::size_t password_length,
                                                                 const std::uint8_t* hash,
                                                                 std::size_t hash_length) {
  const auto result = bcrypt_native::password::verify_password(bytes_at(password, password_length),
                                                               bytes_at(hash, hash_length));
  if (!result.ok()) {
    return kHashNotUtf8;
  }
  return result.value() ? kMatch : kNoMatch;
}

// How much of each argument the computations read, for the loader to copy
// no more into this memory: a password's key, a salt, a hash string.
__attribute__((export_name("bn_key_bytes"))) std::size_t bn_key_bytes() {
  return bcrypt_native::password::kMaxKeyBytes;
}
__attribute__((export_name("bn_salt_bytes"))) std::size_t bn_salt_bytes() {
  return bcrypt_native::password::kSaltBytes;
}
__attribute__((export_name("bn_hash_string_length"))) std::size_t bn_hash_string_length() {
  return bcrypt_native::password::kHashStringLength;
}

// A piece of a longer text checked for UTF-8: how many of its leading bytes
// are whole sequences (the rest begins one that the next piece may finish),
// or -1 when it holds a malformed one.
__attribute__((export_name("bn_complete_utf8_prefix"))) std::int32_t bn_complete_utf8_prefix(
    const std::uint8_t* piece, std::size_t length) {
  const auto complete = bcrypt_native::complete_utf8_prefix(bytes_at(piece, length));
  return complete ? static_cast<std::int32_t>(*complete) : -1;
}

// What bn_verify is given for a hash argument longer than a hash string,
// written to `out`; its length returned.
__attribute__((export_name("bn_overlong_hash_stand_in"))) std::size_t bn_overlong_hash_stand_in(
    std::int32_t valid_utf8, std::uint8_t* out) {
  const Bytes stand_in = bcrypt_native::password::overlong_hash_stand_in(valid_utf8 != 0);
  std::copy(stand_in.begin(), stand_in.end(), out);
  return stand_in.size();
}

// The version's number (BcryptVersion) for a text of `length` bytes, or -1
// when it is none of the four; a null text is the default version.
__attribute__((export_name("bn_parse_version"))) std::int32_t bn_parse_version(const char* text,
                                                                               std::size_t length) {
  const auto given = text == nullptr
                         ? std::nullopt
                         : std::optional<std::string_view>(std::string_view(text, length));
  const auto result = bcrypt_native::password::parse_version(given);
  return result.ok() ? static_cast<std::int32_t>(result.value()) : -1;
}

// The salt string of a version number from bn_parse_version and 16 salt
// bytes; its length returned.
__attribute__((export_name("bn_salt_string"))) std::size_t bn_salt_string(std::uint32_t cost,
                                                                          std::int32_t version,
                                                                          const std::uint8_t* salt,
                                                                          char* out) {
  bcrypt_native::password::SaltBytes salt_bytes{};
  std::memcpy(salt_bytes.data(), salt, salt_bytes.size());
  const auto text = bcrypt_native::password::format_salt_string(
      cost, static_cast<BcryptVersion>(version), salt_bytes);
  return write_text(text.view(), out);
}

}  // extern "C"
