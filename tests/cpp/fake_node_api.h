// A fake Node-API host for tests: the napi_* functions that the module and
// the task runner call, defined over a small in-memory model, so that the
// failure paths a real host never takes can be driven from a test.
//
// The model: every value is a heap object owned by its environment and kept
// until the environment ends (there is no garbage collector). References
// count, promises remember how they were settled, async work waits in a
// queue until the test runs or cancels it, and one slot holds the pending
// exception. Fault injection makes the nth call of a named function return
// a chosen status without doing anything else.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_napi {

enum class PromiseState : std::uint8_t { kPending, kResolved, kRejected };

struct Promise {
  PromiseState state = PromiseState::kPending;
  napi_value value = nullptr;  // the resolution or the rejection
};

struct Wrap {
  void* data;
  napi_finalize finalize;
  void* hint;
};

enum class WorkState : std::uint8_t { kCreated, kQueued, kCancelled, kCompleted };

}  // namespace fake_napi

struct napi_value__ {
  napi_valuetype type = napi_undefined;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's UTF-8 bytes
  // Own properties of objects and functions, in the order they were added.
  std::vector<std::pair<std::string, napi_value>> properties;
  bool is_error = false;
  napi_callback callback = nullptr;  // functions and class constructors
  void* callback_data = nullptr;
  std::optional<napi_typedarray_type> typed_array;
  std::vector<std::uint8_t> bytes;  // a typed array's contents
  std::optional<fake_napi::Promise> promise;
  std::optional<fake_napi::Wrap> wrap;
  std::optional<napi_type_tag> type_tag;
};

struct napi_ref__ {
  napi_value value;
  std::uint32_t count;
  bool deleted = false;
};

struct napi_deferred__ {
  napi_value promise;
  bool settled = false;
};

struct napi_async_work__ {
  napi_async_execute_callback execute;
  napi_async_complete_callback complete;
  void* data;
  fake_napi::WorkState state = fake_napi::WorkState::kCreated;
  bool executed = false;  // by execute(), ahead of its completion
  bool deleted = false;
};

// A thread-safe function: its calls wait until the test runs them. Calls
// may come from any thread (see napi_env__::lock).
struct napi_threadsafe_function__ {
  napi_env env;
  napi_threadsafe_function_call_js call_js;
  void* context;
  napi_finalize finalize;
  void* finalize_data;
  std::vector<void*> calls;
  bool referenced = true;
};

struct napi_callback_info__ {
  napi_value receiver;
  std::vector<napi_value> arguments;
  void* data;
};

// One JavaScript environment of the fake host. Tests pass its address as
// the napi_env.
struct napi_env__ {
  napi_env__() = default;
  napi_env__(const napi_env__&) = delete;
  napi_env__& operator=(const napi_env__&) = delete;
  // Runs the finalizer of every object still wrapped, as the end of a real
  // environment does.
  ~napi_env__();

  // Values.
  napi_value undefined();
  napi_value null();
  napi_value boolean(bool flag);
  napi_value number(double number);
  napi_value string(std::string_view text);
  napi_value object();
  napi_value function(std::string_view name, napi_callback callback, void* data = nullptr);
  // An Error object: own `message`, and `code` when one is given.
  napi_value error(std::string_view message, std::optional<std::string_view> code = std::nullopt);
  napi_value typed_array(napi_typedarray_type type, std::vector<std::uint8_t> bytes);
  napi_value promise();  // pending
  napi_value global();

  // Own properties: the value under `name` (null if absent), the names in
  // order, and a string property's text (nothing if absent or no string).
  [[nodiscard]] napi_value property(napi_value object, std::string_view name) const;
  [[nodiscard]] std::vector<std::string> keys(napi_value object) const;
  [[nodiscard]] std::optional<std::string> string_property(napi_value object,
                                                           std::string_view name) const;
  void set_property(napi_value object, std::string_view name, napi_value value);

  // Calls a function's native callback as JavaScript would.
  napi_value call(napi_value function, napi_value receiver, std::vector<napi_value> arguments = {});

  // The pending exception: null when none.
  napi_value pending_exception = nullptr;
  // Takes the pending exception, leaving none.
  napi_value take_exception() { return std::exchange(pending_exception, nullptr); }

  // Makes the nth call of `function` from now (1: the next one) fail with
  // `status`. Calls are counted from the environment's start.
  void fail(std::string_view function, int nth, napi_status status);
  [[nodiscard]] int calls(std::string_view function) const;
  // Each fake function starts here: counts the call and gives the injected
  // status, if this call is to fail.
  std::optional<napi_status> enter(std::string_view function);

  // Async work. A queued work runs its execute, then its complete callback
  // with `status`; a cancelled one only its complete callback, with
  // napi_cancelled. execute() runs only the execute of a queued work; its
  // run() then only completes it.
  void run(napi_async_work work, napi_status status = napi_ok);
  void execute(napi_async_work work);
  // Runs every queued or cancelled work, in queueing order.
  void run_all();
  [[nodiscard]] int live_works() const;
  [[nodiscard]] int live_references() const;

  // Storage behind the handles; owned here for the environment's life.
  napi_value add(napi_valuetype type);
  napi_ref add(napi_ref__ ref);
  napi_deferred add(napi_deferred__ deferred);
  napi_async_work add(napi_async_work__ work);
  std::vector<napi_async_work> queue;  // in queueing order

  // The largest buffer that a string conversion was given to fill.
  std::size_t largest_string_buffer = 0;

  // Thread-safe functions, finalized when the environment ends, after the
  // instance data; run_calls() runs every call made so far, in order.
  // call() queues one, from any thread.
  napi_threadsafe_function add(napi_threadsafe_function__ function);
  void call(napi_threadsafe_function function, void* data);
  void run_calls();
  [[nodiscard]] std::size_t pending_calls() const;

  // The module's instance data, finalized when the environment ends.
  void* instance_data = nullptr;
  napi_finalize instance_finalize = nullptr;

 private:
  struct Fault {
    std::string function;
    int at_call;
    napi_status status;
  };

  std::vector<std::unique_ptr<napi_value__>> values_;
  std::vector<std::unique_ptr<napi_ref__>> refs_;
  std::vector<std::unique_ptr<napi_deferred__>> deferreds_;
  std::vector<std::unique_ptr<napi_async_work__>> works_;
  std::vector<std::unique_ptr<napi_threadsafe_function__>> threadsafe_functions_;
  napi_value undefined_ = nullptr;
  napi_value null_ = nullptr;
  napi_value global_ = nullptr;
  std::map<std::string, int, std::less<>> calls_;
  std::vector<Fault> faults_;
  // Guards what another thread may reach while the test's own thread runs
  // the environment: the call counts and faults, and the queued calls of
  // thread-safe functions.
  mutable std::mutex lock_;
};

namespace fake_napi {
using Env = napi_env__;
}  // namespace fake_napi
