// What sets a synchronous function apart from its Promise twin when the
// arguments are read: the Promise function takes one more argument, the
// abort signal, and holds byte arrays by reference for its task (bytes
// first) where the synchronous one reads them in place (string first).
#pragma once

#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "async/abort_signal.h"
#include "async/environment_shutdown.h"
#include "js/byte_argument.h"
#include "js/conversions.h"
#include "lanes/lane_board.h"

namespace bcrypt_native::exports {

enum class CallKind : std::uint8_t { kSync, kPromise };

// The Promise function's signal comes after the synchronous function's arguments.
template <CallKind kind>
inline constexpr std::size_t kSignalSlots = kind == CallKind::kPromise ? 1 : 0;

// A password or hash argument in the order that suits the call.
template <CallKind kind>
[[nodiscard]] js::Result<js::ByteArgument> convert_password(napi_env env,
                                                            napi_value value) noexcept {
  if constexpr (kind == CallKind::kPromise) {
    return js::convert_bytes_first(env, value);
  } else {
    return js::convert_string_first(env, value);
  }
}

using Signal = std::optional<async::AbortRegistration>;

// The last argument of a Promise function, converted into `signal`; a
// synchronous call has none and leaves it empty.
template <CallKind kind, std::size_t N>
[[nodiscard]] js::Result<Done> convert_signal(napi_env env, const js::Arguments<N>& arguments,
                                              Signal& signal) noexcept {
  if constexpr (kind == CallKind::kPromise) {
    BCRYPT_ASSIGN_OR_RETURN(signal, async::convert_signal(env, arguments[N - 1]));
  }
  return Done{};
}

// What tells a Promise call's digest job that its environment ends.
[[nodiscard]] inline StopFlag environment_end(napi_env env) noexcept {
  const async::EnvironmentShutdown* shutdown = async::EnvironmentShutdown::of(env);
  return shutdown != nullptr ? shutdown->flag() : StopFlag();
}

// A signal that cancels the call's queued work raises `cancelled` too (the
// task's digest job's flag; null when the task has no digest to compute).
inline void watch_cancel(const Signal& signal, std::atomic<bool>* cancelled) noexcept {
  if (signal) {
    signal->abort.cancel_flag() = cancelled;
  }
}

}  // namespace bcrypt_native::exports
