// The environment of the fake host: value storage, property access, native
// calls, fault injection and the async work queue.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fake_node_api.h"

namespace {

// A test that drives the fake wrongly is broken; say where and stop.
void misuse(const char* what) {
  // Aborts instead of recording a test failure, since the fake can be called from places where no
  // assertion could stop the test.
  std::fprintf(stderr, "fake Node-API host: %s\n", what);
  std::abort();
}

}  // namespace

// Plays the teardown of the environment: wraps are finalized first, then the instance data, then
// the thread-safe functions. The stored values are still alive meanwhile, as members are destroyed
// only after this body has finished.
napi_env__::~napi_env__() {
  for (const auto& value : values_) {
    if (value->wrap) {
      // The wrap is taken off the object before its finalizer runs, so it can be neither found nor
      // finalized a second time.
      const fake_napi::Wrap wrap = *std::exchange(value->wrap, std::nullopt);
      if (wrap.finalize != nullptr) {
        wrap.finalize(this, wrap.data, wrap.hint);
      }
    }
  }
  if (instance_finalize != nullptr) {
    instance_finalize(this, instance_data, nullptr);
  }
  for (const auto& function : threadsafe_functions_) {
    // Calls still waiting are delivered with a null env, which is how Node-API tells a callback
    // that it can no longer run JavaScript and should only release its data.
    for (void* data : std::exchange(function->calls, {})) {
      function->call_js(nullptr, nullptr, function->context, data);
    }
    // Comes after the leftover calls, since those still use the function's context.
    if (function->finalize != nullptr) {
      function->finalize(this, function->finalize_data, nullptr);
    }
  }
}

napi_threadsafe_function napi_env__::add(napi_threadsafe_function__ function) {
  // Each handle is a separate allocation, so its address stays valid while the vector grows.
  // Handles are freed only with the environment; deletion through the API merely sets a flag.
  threadsafe_functions_.push_back(std::make_unique<napi_threadsafe_function__>(function));
  return threadsafe_functions_.back().get();
}

void napi_env__::call(napi_threadsafe_function function, void* data) {
  // Calls may arrive from any thread, while run_calls() takes them out on the test's own.
  const std::scoped_lock lock(lock_);
  function->calls.push_back(data);
}

// The calls are taken under the lock and run without it: what they run may
// call back into the host.
void napi_env__::run_calls() {
  for (const auto& function : threadsafe_functions_) {
    std::vector<void*> calls;
    {
      const std::scoped_lock lock(lock_);
      // Swapping in an empty list means that a call queued by one of these callbacks for the same
      // function waits for the next run_calls().
      calls = std::exchange(function->calls, {});
    }
    for (void* data : calls) {
      function->call_js(this, nullptr, function->context, data);
    }
  }
}

std::size_t napi_env__::pending_calls() const {
  const std::scoped_lock lock(lock_);
  std::size_t count = 0;
  for (const auto& function : threadsafe_functions_) {
    count += function->calls.size();
  }
  return count;
}

napi_value napi_env__::add(napi_valuetype type) {
  values_.push_back(std::make_unique<napi_value__>());
  values_.back()->type = type;
  return values_.back().get();
}

napi_ref napi_env__::add(napi_ref__ ref) {
  refs_.push_back(std::make_unique<napi_ref__>(ref));
  return refs_.back().get();
}

napi_deferred napi_env__::add(napi_deferred__ deferred) {
  deferreds_.push_back(std::make_unique<napi_deferred__>(deferred));
  return deferreds_.back().get();
}

napi_async_work napi_env__::add(napi_async_work__ work) {
  works_.push_back(std::make_unique<napi_async_work__>(work));
  return works_.back().get();
}

// There is one undefined value per environment, created on first use. napi_strict_equals compares
// handles, so a second one would not be equal to the first.
napi_value napi_env__::undefined() {
  if (undefined_ == nullptr) {
    undefined_ = add(napi_undefined);
  }
  return undefined_;
}

napi_value napi_env__::null() {
  if (null_ == nullptr) {
    null_ = add(napi_null);
  }
  return null_;
}

// Makes a new value on each call, so two booleans of the same content are different to
// napi_strict_equals.
napi_value napi_env__::boolean(bool flag) {
  napi_value value = add(napi_boolean);
  value->boolean = flag;
  return value;
}

napi_value napi_env__::number(double number) {
  napi_value value = add(napi_number);
  value->number = number;
  return value;
}

napi_value napi_env__::string(std::string_view text) {
  napi_value value = add(napi_string);
  value->text = text;
  return value;
}

napi_value napi_env__::object() { return add(napi_object); }

napi_value napi_env__::function(std::string_view name, napi_callback callback, void* data) {
  napi_value function = add(napi_function);
  function->callback = callback;
  function->callback_data = data;
  // The name is an ordinary property, which the conversion of a function to a string reads back.
  set_property(function, "name", string(name));
  return function;
}

napi_value napi_env__::error(std::string_view message, std::optional<std::string_view> code) {
  napi_value error = object();
  error->is_error = true;
  set_property(error, "message", string(message));
  // Without a code the property does not exist at all, which tests can tell from an empty one.
  if (code) {
    set_property(error, "code", string(*code));
  }
  return error;
}

napi_value napi_env__::typed_array(napi_typedarray_type type, std::vector<std::uint8_t> bytes) {
  // Stored as raw bytes whatever the element type; napi_get_typedarray_info works out the number
  // of elements.
  napi_value array = object();
  array->typed_array = type;
  array->bytes = std::move(bytes);
  return array;
}

napi_value napi_env__::promise() {
  napi_value promise = object();
  promise->promise = fake_napi::Promise{};
  return promise;
}

napi_value napi_env__::global() {
  if (global_ == nullptr) {
    global_ = object();
  }
  return global_;
}

// Part of the environment's interface, though it needs no state of its own.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
napi_value napi_env__::property(napi_value object, std::string_view name) const {
  // Looks only at the object's own properties and answers nullptr for a missing one;
  // napi_get_named_property turns that into undefined.
  for (const auto& [key, value] : object->properties) {
    if (key == name) {
      return value;
    }
  }
  return nullptr;
}

// Part of the environment's interface, though it needs no state of its own.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
std::vector<std::string> napi_env__::keys(napi_value object) const {
  // Names come in the order in which they were first set, because setting a property again
  // replaces its value in place.
  std::vector<std::string> names;
  for (const auto& property : object->properties) {
    names.push_back(property.first);
  }
  return names;
}

std::optional<std::string> napi_env__::string_property(napi_value object,
                                                       std::string_view name) const {
  napi_value value = property(object, name);
  // A missing property and one that is not a string both give nullopt.
  if (value == nullptr || value->type != napi_string) {
    return std::nullopt;
  }
  return value->text;
}

// Part of the environment's interface, though it needs no state of its own.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void napi_env__::set_property(napi_value object, std::string_view name, napi_value value) {
  for (auto& property : object->properties) {
    if (property.first == name) {
      property.second = value;
      return;
    }
  }
  object->properties.emplace_back(std::string(name), value);
}

napi_value napi_env__::call(napi_value function, napi_value receiver,
                            std::vector<napi_value> arguments) {
  if (function->type != napi_function || function->callback == nullptr) {
    misuse("call of a value that is not a native function");
  }
  // The callback info lives on this stack frame, so a callback may use it only until it returns.
  napi_callback_info__ info{receiver, std::move(arguments), function->callback_data};
  return function->callback(this, &info);
}

void napi_env__::fail(std::string_view function, int nth, napi_status status) {
  // `nth` counts from now on: after 2 calls, nth = 1 makes the third call fail. calls() takes the
  // lock itself, so it has to finish before the lock is taken here.
  const int made = calls(function);
  const std::scoped_lock lock(lock_);
  faults_.push_back(Fault{std::string(function), made + nth, status});
}

int napi_env__::calls(std::string_view function) const {
  const std::scoped_lock lock(lock_);
  const auto found = calls_.find(function);
  return found == calls_.end() ? 0 : found->second;
}

std::optional<napi_status> napi_env__::enter(std::string_view function) {
  const std::scoped_lock lock(lock_);
  auto counted = calls_.find(function);
  if (counted == calls_.end()) {
    counted = calls_.emplace(std::string(function), 0).first;
  }
  // The call is counted before the faults are searched, so a call that fails by injection counts
  // too. The counter passes each number once, so a fault strikes a single time.
  const int call = ++counted->second;
  for (const Fault& fault : faults_) {
    if (fault.function == function && fault.at_call == call) {
      return fault.status;
    }
  }
  return std::nullopt;
}

void napi_env__::run(napi_async_work work, napi_status status) {
  if (work->deleted) {
    misuse("run of a deleted work");
  }
  // A cancelled work never executes but is still completed, with napi_cancelled in place of the
  // status given, so its owner gets the chance to release its data.
  if (work->state == fake_napi::WorkState::kCancelled) {
    work->state = fake_napi::WorkState::kCompleted;
    work->complete(this, napi_cancelled, work->data);
    return;
  }
  if (work->state != fake_napi::WorkState::kQueued) {
    misuse("run of a work that is not queued");
  }
  // A work that went through execute() earlier is only completed here; this lets a test act
  // between the two phases.
  if (!work->executed) {
    work->execute(this, work->data);
  }
  // The state changes before the completion runs, since that callback may delete the work.
  work->state = fake_napi::WorkState::kCompleted;
  work->complete(this, status, work->data);
}

void napi_env__::execute(napi_async_work work) {
  if (work->deleted || work->state != fake_napi::WorkState::kQueued || work->executed) {
    misuse("execute of a work that is not queued, or executed already");
  }
  work->execute(this, work->data);
  // The state stays kQueued on purpose: run() accepts the work later and then skips the execution.
  work->executed = true;
}

void napi_env__::run_all() {
  // A completion may queue more work; those run too (so no range-for: the
  // queue can grow while it is walked).
  for (std::size_t i = 0; i < queue.size(); ++i) {  // NOLINT(modernize-loop-convert)
    napi_async_work work = queue[i];
    // Finished and deleted works stay in the queue, so they are passed over here.
    if (!work->deleted && (work->state == fake_napi::WorkState::kQueued ||
                           work->state == fake_napi::WorkState::kCancelled)) {
      run(work);
    }
  }
}

// Deleted works remain in storage and are only flagged; the count shows a test whether each work
// it created was deleted.
int napi_env__::live_works() const {
  return static_cast<int>(
      std::count_if(works_.begin(), works_.end(), [](const auto& work) { return !work->deleted; }));
}

int napi_env__::live_references() const {
  return static_cast<int>(
      std::count_if(refs_.begin(), refs_.end(), [](const auto& ref) { return !ref->deleted; }));
}
