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

// Runs one fallible step: on an error, returns that error from the enclosing
// function; otherwise `lhs` (a declaration such as `auto cost`) takes the
// value. A sequence of steps then reads in its order, one line each.
#define BCRYPT_ASSIGN_OR_RETURN(lhs, expression)            \
  auto BCRYPT_RESULT_NAME(__LINE__) = (expression);         \
  if (!BCRYPT_RESULT_NAME(__LINE__).ok()) {                 \
    return std::move(BCRYPT_RESULT_NAME(__LINE__)).error(); \
  }                                                         \
  lhs = std::move(BCRYPT_RESULT_NAME(__LINE__)).value()  // NOLINT(bugprone-macro-parentheses)

// Runs one fallible step whose value is not needed.
#define BCRYPT_RETURN_IF_ERROR(expression)          \
  do {                                              \
    auto bcrypt_step_result = (expression);         \
    if (!bcrypt_step_result.ok()) {                 \
      return std::move(bcrypt_step_result).error(); \
    }                                               \
  } while (false)

#define BCRYPT_RESULT_NAME_JOIN(prefix, line) prefix##line
#define BCRYPT_RESULT_NAME(line) BCRYPT_RESULT_NAME_JOIN(bcrypt_result_, line)
