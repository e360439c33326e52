// Work on the host's worker pool behind a Promise, and what may end it early.
//
//   the runner        queues a task, settles its Promise once from the
//                     completion, and releases what the task held
//   abort signals     a signal object given to calls carries a list of their
//                     registrations; its `onabort` cancels each registered
//                     task whose work still waits in the queue
//   the environment   a flag per environment, raised as soon as its end is
//                     known, so that work no one can observe is skipped
//   Promise calls     how an exported function reads its arguments as a
//                     Promise function or its synchronous twin, and starts
//                     the Promise function's task
//
// A task kind supplies its payload (built on the JavaScript thread) and
//   Result<Output> compute() noexcept;                     worker thread, no Node-API
//   static Result<napi_value> resolve(napi_env, const Output&) noexcept;
//   void release(napi_env) noexcept;                       JavaScript thread
// and, if pool-side work of it can give up when it is cancelled,
//   std::atomic<bool>* cancel_flag() const noexcept;       null: nothing to tell
// and, if another task's pool thread may compute its outcome in a lane
// (lanes/lane_board.h), the lane job its compute() works through:
//   const lanes::QueuedDigest* lane_digest() const noexcept;   null: none
//
// run() queues it; the completion settles the Promise once, releases the
// payload and the record, and deletes the work. A work cancelled by an abort
// signal rejects with the AbortError.
//
// A task whose digest was in another thread's lane still being computed
// when its own execute ran has no outcome yet at its completion: its
// thread returned at once rather than wait. Its completion then leaves the
// record as it is, and hands the lane a LaneWaiter; the lane's own task,
// whose completion follows the lane's end on the same JavaScript thread,
// resumes it there right after its own. Until then it counts as running: an
// abort no longer cancels its work (which has run).
#pragma once

#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "common/fatal.h"
#include "common/memory.h"
#include "common/stop_flag.h"
#include "js/conversions.h"
#include "js/errors.h"
#include "napi/environment_probe.h"

namespace bcrypt_native::async {

using js::AddonError;
using js::Result;

// The abort state a task shares with its signal's registration.

enum class AbortState : std::uint8_t {
  kPending = 0,   // queued or running, or a cancel attempt failed
  kComplete = 1,  // the completion settled the Promise with the task's outcome
  kAborted = 2,   // the signal cancelled the work before it started
};

// What a task shares with its abort signal's registration: the abort state,
// the task's work handle once queued (null before, and for good if queueing
// failed), and the task's own cancel flag, if it has one, raised when the
// signal cancels the work so that pool-side work of the task gives up too
// (the flag lives as long as the task, which outlives its queued work). One
// small block shared by a plain count: only the JavaScript thread ever
// touches it. A task without a signal has an empty cell, and no block.
class AbortCell {
 public:
  AbortCell() noexcept = default;
  [[nodiscard]] static AbortCell make(AbortState state) noexcept;

  [[nodiscard]] bool empty() const noexcept { return share_.empty(); }
  [[nodiscard]] AbortState& operator*() const noexcept;
  [[nodiscard]] napi_async_work& work() const noexcept;
  [[nodiscard]] std::atomic<bool>*& cancel_flag() const noexcept;
  // Forgets the task's cancel flag, which goes with the task.
  void clear_cancel_flag() const noexcept;
  [[nodiscard]] bool is_pending() const noexcept;
  [[nodiscard]] bool is_aborted() const noexcept;
  // Sets the state where there is one to set.
  void mark(AbortState state) const noexcept;
  // The registration after this one on the same signal object: the signal's
  // registration list chains its cells through this link, so that it needs
  // no storage of its own for them.
  [[nodiscard]] AbortCell& next() const noexcept;

 private:
  struct Share;
  Shared<Share> share_;
};

struct AbortCell::Share {
  AbortState state;
  napi_async_work work;
  std::atomic<bool>* cancel_flag;
  AbortCell next;
};

inline AbortCell AbortCell::make(AbortState state) noexcept {
  AbortCell cell;
  cell.share_ = Shared<Share>::make(Share{state, nullptr, nullptr, AbortCell()});
  return cell;
}
inline AbortState& AbortCell::operator*() const noexcept { return share_->state; }
inline napi_async_work& AbortCell::work() const noexcept { return share_->work; }
inline std::atomic<bool>*& AbortCell::cancel_flag() const noexcept { return share_->cancel_flag; }
inline void AbortCell::clear_cancel_flag() const noexcept {
  if (!empty()) {
    share_->cancel_flag = nullptr;
  }
}
inline bool AbortCell::is_pending() const noexcept {
  return !empty() && share_->state == AbortState::kPending;
}
inline bool AbortCell::is_aborted() const noexcept {
  return !empty() && share_->state == AbortState::kAborted;
}
inline void AbortCell::mark(AbortState state) const noexcept {
  if (!empty()) {
    share_->state = state;
  }
}
inline AbortCell& AbortCell::next() const noexcept { return share_->next; }

// Whether a JavaScript environment is going away.
//
// An environment that ends (process.exit(), a worker that exits or is
// terminated) still lets the pool run every queued work and calls each
// completion, but none of those Promises can be observed any more. So each
// environment keeps one flag, raised as soon as its end is known:
//   - process.exit() on the environment's thread: it ends in
//     process.reallyExit, which this module wraps; where that cannot be
//     wrapped (the property is read-only, or `process` frozen), the 'exit'
//     event that process.exit() emits first;
//   - the environment's JavaScript thread finds that it can no longer run
//     JavaScript (worker.terminate() gives no event): a completion whose
//     settling fails so, or a look that work running for the environment
//     asks its probe for now and then (napi/environment_probe.h).
// Pool threads read the flag before they start a computation and skip it,
// and a computation that watches the flag gives up part-way, so an ending
// environment waits at most for a stretch of the computations already
// running; completions that find it set free what the task held without
// settling.
//
// A process.reallyExit that returns (a test harness in its place) means the
// environment goes on after all: the flag is lowered again, and the works
// skipped or given up meanwhile run again (see TaskRunner::finish).

class EnvironmentShutdown {
 public:
  // The environment's watch, or null where none was installed.
  [[nodiscard]] static EnvironmentShutdown* of(napi_env env) noexcept;

  // From any thread.
  [[nodiscard]] bool closing() const noexcept { return closing_.raised(); }
  void begin() const noexcept { closing_.raise(); }
  // The flag itself, for work that outlives its task.
  [[nodiscard]] const StopFlag& flag() const noexcept { return closing_; }
  // What work running long for the environment asks to look whether it
  // ends; it raises the flag. Its bell is opened by watch_environment.
  [[nodiscard]] const napi::EnvironmentProbe& probe() const noexcept { return probe_; }

  // JavaScript thread: the end begun is called off.
  void call_off() const noexcept { closing_.lower(); }

  // Shares are taken and dropped on the environment's JavaScript thread only.
  void retain() noexcept { ++shares_; }
  void release() noexcept;

 private:
  StopFlag closing_ = StopFlag::make();
  napi::EnvironmentProbe probe_ = napi::EnvironmentProbe::make(closing_);
  std::uint32_t shares_ = 1;  // the environment's own, dropped when it is torn down
};

// A task's counted hold on its environment's shutdown flag (empty where the
// environment has none): whether the environment is ending, readable from
// the pool thread.
class EnvironmentWatch {
 public:
  explicit EnvironmentWatch(EnvironmentShutdown* watch) noexcept : watch_(watch) {
    if (watch_ != nullptr) {
      watch_->retain();
    }
  }
  EnvironmentWatch(const EnvironmentWatch&) = delete;
  EnvironmentWatch& operator=(const EnvironmentWatch&) = delete;
  EnvironmentWatch(EnvironmentWatch&& other) noexcept
      : watch_(std::exchange(other.watch_, nullptr)) {}
  EnvironmentWatch& operator=(EnvironmentWatch&&) = delete;
  ~EnvironmentWatch() {
    if (watch_ != nullptr) {
      watch_->release();
    }
  }

  [[nodiscard]] bool closing() const noexcept { return watch_ != nullptr && watch_->closing(); }
  void begin() const noexcept {
    if (watch_ != nullptr) {
      watch_->begin();
    }
  }

 private:
  EnvironmentShutdown* watch_;
};

// Once per environment, while the module initialises it: attaches the watch
// as the environment's instance data, wraps process.reallyExit (or listens
// for 'exit' where it cannot) and opens the bell of the watch's probe.
// Failing quietly: without a watch, tasks simply run to the end.
void watch_environment(napi_env env) noexcept;

// Whether a settling step that failed with `failed` failed only because the
// environment can no longer run JavaScript (napi::cannot_run_javascript, for
// the status of a failure).
[[nodiscard]] bool cannot_run_javascript(napi_env env, js::Status failed) noexcept;

// The outcome of a computation that gave up part-way because its
// environment began to end (or its call was cancelled): never settled as
// such (see TaskRunner::finish).
[[nodiscard]] inline AddonError given_up() noexcept {
  return AddonError(js::Status::kCancelled, "");
}

// The runner.

// Lets go of a byte-array argument held for a task, on the JavaScript thread
// once the task has ended: unref, then delete, the array's reference; a
// failure of either is raised (no JavaScript caller is on the stack) and the
// release goes on.
void release_argument(napi_env env, js::ByteArgument& argument) noexcept;

struct RunningTask {
  napi_value promise;
  napi_async_work work;
  AbortCell abort;
};

// The settling half of the completion, shared by every task kind. Each gives
// the failure to raise, if settling failed.
std::optional<AddonError> reject_aborted(napi_env env, napi_deferred deferred) noexcept;
std::optional<AddonError> reject_with(napi_env env, napi_deferred deferred,
                                      const AddonError& error) noexcept;
std::optional<AddonError> resolve_with(napi_env env, napi_deferred deferred,
                                       Result<napi_value> value) noexcept;
// Raises a failure of the completion; no JavaScript caller is on the stack.
void raise(napi_env env, AddonError error) noexcept;
// Clears the pending exception, if any, and gives `kept` if there is one,
// else that exception (or null when none was pending).
[[nodiscard]] napi_value take_error(napi_env env, napi_value kept) noexcept;

// The failures of run() itself, before anything is queued.
AddonError run_failure(std::string_view step, napi_status status) noexcept;
// A Promise that run() made but cannot hand out: resolved with undefined so
// the host frees its deferred (no one can observe it; a rejection would be
// reported as unhandled).
void drop_promise(napi_env env, napi_deferred deferred, napi_value undefined) noexcept;

// A completion that waits for another task's lane: what resumes it, and
// its record.
struct LaneWaiter {
  void (*resume)(napi_env env, void* record) noexcept = nullptr;
  void* record = nullptr;
};

template <class Task>
struct TaskRecord {
  Task payload;
  AbortCell abort;
  EnvironmentWatch shutdown;
  napi_deferred deferred = nullptr;
  std::optional<Result<typename Task::Output>> result;
  napi_async_work work = nullptr;
  LaneWaiter waiter;
};

template <class Task>
concept ComputedInLanes = requires(const Task& task) {
  task.lane_digest();
};

template <class Task>
class TaskRunner {
 public:
  using Record = TaskRecord<Task>;

  // A work that starts after its environment began to end is skipped: no
  // one can see its Promise, and the environment's end waits for it. (A
  // computation that watches the environment's stop flag gives up part-way
  // too, with an outcome that the completion then discards, or runs again
  // where the end was called off.)
  static void execute(napi_env /*env*/, void* data) noexcept {
    auto* record = static_cast<Record*>(data);
    if (!record->shutdown.closing()) {
      record->result.emplace(record->payload.compute());
    }
  }

  static void complete(napi_env env, napi_status status, void* data) noexcept {
    auto* record = static_cast<Record*>(data);
    if constexpr (ComputedInLanes<Task>) {
      const auto* digest = record->payload.lane_digest();
      if (status == napi_ok && digest != nullptr && digest->elsewhere()) {
        record->waiter = LaneWaiter{resume, record};
        if (digest->wait_for_lane(&record->waiter)) {
          record->abort.clear_cancel_flag();
          if (!record->abort.empty()) {
            record->abort.work() = nullptr;  // nothing left to cancel
          }
          return;
        }
        record->result.emplace(record->payload.compute());  // that lane has ended
      }
    }
    finish_and_resume_waiters(env, status, record);
  }

 private:
  // Resumed by the task whose lane computed this one's digest: its outcome
  // is there now.
  static void resume(napi_env env, void* data) noexcept {
    auto* record = static_cast<Record*>(data);
    record->result.emplace(record->payload.compute());
    finish_and_resume_waiters(env, napi_ok, record);
  }

  // The waiters are taken before the payload lets go of its lane job.
  static void finish_and_resume_waiters(napi_env env, napi_status status, Record* record) noexcept {
    if constexpr (ComputedInLanes<Task>) {
      const auto* digest = record->payload.lane_digest();
      if (digest != nullptr) {
        const auto waiters = digest->take_waiters();
        finish(env, status, Owned<Record>(record));
        // A settlement that failed left its error pending, and Node-API
        // refuses to settle while one is: the error is set aside until every
        // waiter is settled, then raised (the first, if several failed).
        napi_value first_error = take_error(env, nullptr);
        for (std::size_t i = 0; i < waiters.count; ++i) {
          const auto* waiter = static_cast<const LaneWaiter*>(waiters.list[i]);
          waiter->resume(env, waiter->record);
          first_error = take_error(env, first_error);
        }
        if (first_error != nullptr) {
          static_cast<void>(napi_throw(env, first_error));
        }
        return;
      }
    }
    finish(env, status, Owned<Record>(record));
  }

  // A work skipped, or a digest given up, while the environment was ending
  // has no outcome to settle with; if the environment goes on after all
  // (its end was called off, see EnvironmentShutdown), the task runs again.
  static void finish(napi_env env, napi_status status, Owned<Record> record) noexcept {
    if (status == napi_ok && !record->shutdown.closing() && !record->abort.is_aborted() &&
        gave_up(*record) && queue_again(env, *record)) {
      static_cast<void>(record.release());  // owned by the host until the next completion
      return;
    }
    record->abort.clear_cancel_flag();
    napi_deferred deferred = std::exchange(record->deferred, nullptr);
    napi_async_work work = std::exchange(record->work, nullptr);
    if (record->shutdown.closing()) {
      discard(env, std::move(record), work);
      return;
    }
    // Cancelled: the host completes the work as cancelled. A host whose
    // cancel succeeded but which still ran the work (Deno does) gets the same
    // AbortError: the signal has reported the call cancelled, and its
    // computation gave up at the cancel flag.
    const bool aborted = status == napi_cancelled || record->abort.is_aborted();
    std::optional<AddonError> failure =
        aborted ? reject_aborted(env, deferred) : settle(env, deferred, status, *record);
    if (failure && cannot_run_javascript(env, failure->status())) {
      record->shutdown.begin();
      discard(env, std::move(record), work);
      return;
    }
    if (!failure && !aborted) {
      record->abort.mark(AbortState::kComplete);
    }
    record->payload.release(env);
    const napi_status deleted = failure ? napi_ok : napi_delete_async_work(env, work);
    record.reset();
    if (failure) {
      raise(env, std::move(*failure));
    } else if (deleted != napi_ok) {
      raise(env, AddonError(deleted, js::texts::kDeleteWorkFailed));
    }
  }

  static bool gave_up(const Record& record) noexcept {
    if (!record.result) {
      return true;
    }
    return !record.result->ok() && record.result->error().status() == given_up().status();
  }

  // A new work for the record, in place of the one completing now (deleted
  // here, as after any completion). Where none can be queued, the outcome
  // is that failure.
  static bool queue_again(napi_env env, Record& record) noexcept {
    if constexpr (ComputedInLanes<Task>) {
      if (const auto* digest = record.payload.lane_digest(); digest != nullptr) {
        digest->compute_again();
      }
    }
    napi_value undefined = nullptr;
    napi_async_work work = nullptr;
    std::string_view step = js::texts::kRunGetUndefinedFailed;
    napi_status status = napi_get_undefined(env, &undefined);
    if (status == napi_ok) {
      step = js::texts::kRunCreateWorkFailed;
      status = napi_create_async_work(env, nullptr, undefined, execute, complete, &record, &work);
    }
    if (status == napi_ok) {
      step = js::texts::kRunQueueWorkFailed;
      status = napi_queue_async_work(env, work);
      if (status != napi_ok) {
        static_cast<void>(napi_delete_async_work(env, work));
      }
    }
    if (status != napi_ok) {
      record.result.emplace(run_failure(step, status));
      return false;
    }
    const napi_status deleted = napi_delete_async_work(env, std::exchange(record.work, work));
    record.result.reset();
    if (record.abort.is_pending()) {
      record.abort.work() = work;  // the signal cancels this one now
      if constexpr (requires { record.payload.cancel_flag(); }) {
        record.abort.cancel_flag() = record.payload.cancel_flag();
      }
    }
    if (deleted != napi_ok) {
      raise(env, AddonError(deleted, js::texts::kDeleteWorkFailed));
    }
    return true;
  }

  // The environment is being torn down: its Promises can no longer settle
  // (the host frees them with the environment). Everything the task holds is
  // let go, the work included, and nothing is raised.
  static void discard(napi_env env, Owned<Record> record, napi_async_work work) noexcept {
    if (record->abort.is_pending()) {
      record->abort.mark(AbortState::kComplete);  // its work is about to be deleted
    }
    record->payload.release(env);
    record.reset();
    static_cast<void>(napi_delete_async_work(env, work));
  }

  static std::optional<AddonError> settle(napi_env env, napi_deferred deferred, napi_status status,
                                          Record& record) noexcept {
    if (status != napi_ok) {
      return reject_with(env, deferred, AddonError(status, ""));
    }
    check(record.result.has_value(), "task completed without an outcome");
    auto& outcome = *record.result;
    if (!outcome.ok()) {
      return reject_with(env, deferred, outcome.error());
    }
    return resolve_with(env, deferred, Task::resolve(env, outcome.value()));
  }
};

// Queues `task`; `abort` is the signal registration's cell, if any (an
// empty cell without a signal). On failure nothing stays behind and the
// caller throws the error.
template <class Task>
[[nodiscard]] Result<RunningTask> run(napi_env env, Task task,
                                      std::optional<AbortCell> abort) noexcept {
  using Runner = TaskRunner<Task>;
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status != napi_ok) {
    task.release(env);
    return run_failure(js::texts::kRunGetUndefinedFailed, status);
  }
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) {
    task.release(env);
    return run_failure(js::texts::kRunCreatePromiseFailed, status);
  }
  AbortCell cell = abort ? std::move(*abort) : AbortCell();
  auto record = make_owned<TaskRecord<Task>>(
      TaskRecord<Task>{std::move(task), cell, EnvironmentWatch(EnvironmentShutdown::of(env)),
                       deferred, std::nullopt, nullptr, LaneWaiter{}});
  status = napi_create_async_work(env, promise, undefined, Runner::execute, Runner::complete,
                                  record.get(), &record->work);
  if (status != napi_ok) {
    record->payload.release(env);
    drop_promise(env, deferred, undefined);
    return run_failure(js::texts::kRunCreateWorkFailed, status);
  }
  status = napi_queue_async_work(env, record->work);
  if (status != napi_ok) {
    static_cast<void>(napi_delete_async_work(env, record->work));
    record->payload.release(env);
    drop_promise(env, deferred, undefined);
    return run_failure(js::texts::kRunQueueWorkFailed, status);
  }
  napi_async_work work = record->work;
  static_cast<void>(record.release());  // owned by the host until the completion
  return RunningTask{promise, work, std::move(cell)};
}

// Abort signals: a call that names a signal object appends a registration to
// a list wrapped onto that object, and sets the object's `onabort` to a
// function that cancels every registered task still waiting in the queue.

// One call's entry on a signal object: the cell it shares with the task.
struct AbortRegistration {
  AbortCell abort;
};

// undefined or null: no signal. Any other value is taken as the signal
// object; a value that cannot be wrapped fails with "Wrap AbortSignal failed".
[[nodiscard]] Result<std::optional<AbortRegistration>> convert_signal(napi_env env,
                                                                      napi_value value) noexcept;

// How many registrations the object carries: 0 without a list of ours.
[[nodiscard]] std::size_t registration_count(napi_env env, napi_value object) noexcept;

// The native side of the installed `onabort` function.
napi_value on_abort(napi_env env, napi_callback_info info) noexcept;

// Promise calls. What sets a synchronous function apart from its Promise twin
// when the arguments are read: the Promise function takes one more argument,
// the abort signal, and holds byte arrays by reference for its task (bytes
// first) where the synchronous one reads them in place (string first).

enum class CallKind : std::uint8_t { kSync, kPromise };

// The Promise function's signal comes after the synchronous function's arguments.
template <CallKind kind>
inline constexpr std::size_t kSignalSlots = kind == CallKind::kPromise ? 1 : 0;

// A password or hash argument in the order that suits the call.
template <CallKind kind>
[[nodiscard]] Result<js::ByteArgument> convert_password(napi_env env, napi_value value,
                                                        js::ByteUse use) noexcept {
  if constexpr (kind == CallKind::kPromise) {
    return js::convert_bytes_first(env, value, use);
  } else {
    return js::convert_string_first(env, value, use);
  }
}

using Signal = std::optional<AbortRegistration>;

// The last argument of a Promise function, converted into `signal`; a
// synchronous call has none and leaves it empty.
template <CallKind kind, std::size_t N>
[[nodiscard]] Result<Done> convert_signal(napi_env env, const js::Arguments<N>& arguments,
                                          Signal& signal) noexcept {
  if constexpr (kind == CallKind::kPromise) {
    BCRYPT_ASSIGN_OR_RETURN(signal, convert_signal(env, arguments[N - 1]));
  }
  return Done{};
}

// What tells a Promise call's digest job that its environment ends (the
// probe's flag), and what a lane running the job asks to look whether it
// does: an empty probe where the environment has no watch.
[[nodiscard]] inline napi::EnvironmentProbe environment_probe(napi_env env) noexcept {
  const EnvironmentShutdown* shutdown = EnvironmentShutdown::of(env);
  return shutdown != nullptr ? shutdown->probe() : napi::EnvironmentProbe();
}

// Starts the task of a Promise function whose caller may have named an abort
// signal: the registration shares the task's abort cell, is told the task's
// cancel flag (so that a cancel reaches pool-side work of the task too) and,
// once the task is queued, its work, so that the signal can cancel it while
// it still waits.
template <class Task>
[[nodiscard]] Result<napi_value> run_with_signal(napi_env env, Task task, Signal signal) noexcept {
  std::optional<AbortCell> abort;
  if (signal) {
    if constexpr (requires { task.cancel_flag(); }) {
      signal->abort.cancel_flag() = task.cancel_flag();
    }
    abort = signal->abort;
  }
  BCRYPT_ASSIGN_OR_RETURN(RunningTask running, run(env, std::move(task), std::move(abort)));
  if (signal) {
    signal->abort.work() = running.work;
  }
  return running.promise;
}

// The body of every Promise function: its arguments read by
// `read_arguments` (with the signal, if one was named, in their `signal`),
// its task made of them and of the environment's probe, and started.
template <class Task, auto read_arguments>
[[nodiscard]] Result<napi_value> promise_call(napi_env env, napi_callback_info info) noexcept {
  BCRYPT_ASSIGN_OR_RETURN(auto arguments, read_arguments(env, info));
  Signal signal = std::move(arguments.signal);
  return run_with_signal(env, Task(std::move(arguments), environment_probe(env)),
                         std::move(signal));
}

}  // namespace bcrypt_native::async
