// Result<T, E>: a value or an error, never both. Failures travel as values
// through the whole code base; nothing here throws.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace bcrypt_native {

// The value of a step that succeeds without producing anything.
struct Done {};

template <class T, class E>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "value and error types must differ");

 public:
  Result(T value) noexcept(
      std::is_nothrow_move_constructible_v<T>)  // NOLINT(google-explicit-constructor)
      : slot_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) noexcept(
      std::is_nothrow_move_constructible_v<E>)  // NOLINT(google-explicit-constructor)
      : slot_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const noexcept { return slot_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] T& value() & noexcept { return *std::get_if<0>(&slot_); }
  [[nodiscard]] const T& value() const& noexcept { return *std::get_if<0>(&slot_); }
  [[nodiscard]] T&& value() && noexcept { return std::move(*std::get_if<0>(&slot_)); }

  [[nodiscard]] E& error() & noexcept { return *std::get_if<1>(&slot_); }
  [[nodiscard]] const E& error() const& noexcept { return *std::get_if<1>(&slot_); }
  [[nodiscard]] E&& error() && noexcept { return std::move(*std::get_if<1>(&slot_)); }

 private:
  std::variant<T, E> slot_;
};

}  // namespace bcrypt_native
