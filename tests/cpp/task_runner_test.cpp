#include "async/task_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fake_node_api.h"
#include "js/conversions.h"
#include "js/errors.h"
#include "napi/environment_probe.h"
#include "napi/reference.h"

namespace bcrypt_native::async {
namespace {

using fake_napi::Env;
using fake_napi::PromiseState;
using js::Status;
using napi::Reference;

struct Counters {
  int alive = 0;  // payload objects in existence
  int computed = 0;
  int released = 0;
};

// Counts the objects of its owner that exist, moved-from ones included.
class Alive {
 public:
  explicit Alive(int& count) noexcept : count_(&count) { ++*count_; }
  Alive(const Alive& other) noexcept : count_(other.count_) { ++*count_; }
  Alive& operator=(const Alive&) = delete;
  ~Alive() { --*count_; }

 private:
  int* count_;
};

// A payload that holds a reference, as a byte-array argument does, and
// counts what the runner does with it.
struct ProbeTask {
  using Output = bool;
  Counters* counters;
  Reference held;
  bool fails;
  Alive alive;

  Result<Output> compute() const noexcept {
    ++counters->computed;
    if (fails) {
      return AddonError(Status::kInvalidArg, "compute failed");
    }
    return true;
  }
  static Result<napi_value> resolve(napi_env env, const Output& output) noexcept {
    return js::boolean_result(env, output);
  }
  void release(napi_env /*env*/) noexcept {
    ++counters->released;
    static_cast<void>(held.release());
  }
};

class TaskRunner : public testing::Test {
 protected:
  ProbeTask task_on(Env& host, bool fails = false) {
    Reference held;
    EXPECT_EQ(Reference::create(&host, host.object(), held), napi_ok);
    return ProbeTask{&counters, std::move(held), fails, Alive(counters.alive)};
  }
  ProbeTask task(bool fails = false) { return task_on(env, fails); }

  // A task started without a signal has no abort cell; these give one, so
  // that the state the runner leaves can be read.
  RunningTask started(bool fails = false,
                      std::optional<AbortCell> abort = AbortCell::make(AbortState::kPending)) {
    auto running = run(&env, task(fails), std::move(abort));
    EXPECT_TRUE(running.ok());
    return std::move(running).value();
  }

  void expect_payload_released() const {
    EXPECT_EQ(counters.released, 1);
    EXPECT_EQ(counters.alive, 0);
    EXPECT_EQ(env.live_references(), 0);
  }

  void expect_rejection(napi_value promise, std::string_view message, std::string_view code) const {
    ASSERT_EQ(promise->promise->state, PromiseState::kRejected);
    napi_value error = promise->promise->value;
    EXPECT_TRUE(error->is_error);
    EXPECT_EQ(env.string_property(error, "message"), message);
    EXPECT_EQ(env.string_property(error, "code"), code);
  }

  Env env;
  Counters counters;
};

// A lane job as the runner sees one (lanes/lane_board.h's QueuedDigest),
// played by the test: whether the task's work found its digest in another
// thread's lane, whether that lane still runs, the waiter handed to it, and
// the waiters its own lane leaves to its task.
struct FakeLaneJob {
  struct Waiters {
    std::array<void*, 3> list{};
    std::size_t count = 0;
  };
  bool found_elsewhere = false;
  mutable bool lane_running = false;
  mutable void* waiter = nullptr;
  mutable Waiters lane_waiters;
  mutable int asked_again = 0;

  [[nodiscard]] bool elsewhere() const noexcept { return found_elsewhere; }
  void compute_again() const noexcept { ++asked_again; }
  [[nodiscard]] bool wait_for_lane(void* handed) const noexcept {
    if (lane_running) {
      waiter = handed;
    }
    return lane_running;
  }
  [[nodiscard]] Waiters take_waiters() const noexcept { return std::exchange(lane_waiters, {}); }
};

// Fails while the digest is still in another thread's lane, as a digest
// task's compute gives up without one.
struct LaneTask {
  using Output = bool;
  Counters* counters;
  const FakeLaneJob* job;

  Result<Output> compute() const noexcept {
    ++counters->computed;
    if (job->found_elsewhere && job->lane_running) {
      return AddonError(Status::kCancelled, "");
    }
    return true;
  }
  static Result<napi_value> resolve(napi_env env, const Output& output) noexcept {
    return js::boolean_result(env, output);
  }
  void release(napi_env /*env*/) noexcept { ++counters->released; }
  [[nodiscard]] const FakeLaneJob* lane_digest() const noexcept { return job; }
};

// A task whose digest another thread's lane computes: its completion leaves
// it pending, with nothing for an abort to cancel, and the lane's own task
// resumes it right after its own completion, which settles it with its
// outcome and frees everything. One whose lane has ended before it asked
// settles at once.
TEST_F(TaskRunner, ATaskWaitingForAnotherTasksLaneSettlesWhenThatTaskCompletes) {
  for (const bool lane_ended_first : {false, true}) {
    Counters lane_counters;
    FakeLaneJob own_job;
    FakeLaneJob member_job;
    member_job.found_elsewhere = true;
    member_job.lane_running = !lane_ended_first;
    auto owner =
        run(&env, LaneTask{&lane_counters, &own_job}, AbortCell::make(AbortState::kPending));
    auto member =
        run(&env, LaneTask{&lane_counters, &member_job}, AbortCell::make(AbortState::kPending));
    ASSERT_TRUE(owner.ok() && member.ok());
    env.run(member.value().work);
    if (!lane_ended_first) {
      EXPECT_EQ(member.value().promise->promise->state, PromiseState::kPending);
      EXPECT_EQ(member.value().abort.work(), nullptr);
      EXPECT_EQ(lane_counters.released, 0);
      ASSERT_NE(member_job.waiter, nullptr);
      member_job.lane_running = false;  // the lane ends, handing its waiter on
      own_job.lane_waiters.list[0] = member_job.waiter;
      own_job.lane_waiters.count = 1;
      env.run(owner.value().work);
      EXPECT_EQ(owner.value().promise->promise->state, PromiseState::kResolved);
    }
    ASSERT_EQ(member.value().promise->promise->state, PromiseState::kResolved);
    EXPECT_TRUE(member.value().promise->promise->value->boolean);
    EXPECT_EQ(*member.value().abort, AbortState::kComplete);
    if (lane_ended_first) {
      env.run(owner.value().work);
    }
    EXPECT_EQ(lane_counters.released, 2);
    EXPECT_EQ(env.live_works(), 0);
    EXPECT_EQ(env.pending_exception, nullptr);
  }
}

// The lane's own task failing to settle leaves its error pending; the calls
// its lane computed still settle, and that error is what the completion
// raises.
TEST_F(TaskRunner, TheLanesCallsSettleWhenTheLaneOwnersSettlementFails) {
  Counters lane_counters;
  FakeLaneJob own_job;
  FakeLaneJob member_job;
  member_job.found_elsewhere = true;
  member_job.lane_running = true;
  auto owner = run(&env, LaneTask{&lane_counters, &own_job}, AbortCell::make(AbortState::kPending));
  auto member =
      run(&env, LaneTask{&lane_counters, &member_job}, AbortCell::make(AbortState::kPending));
  ASSERT_TRUE(owner.ok() && member.ok());
  env.run(member.value().work);
  ASSERT_NE(member_job.waiter, nullptr);
  member_job.lane_running = false;
  own_job.lane_waiters.list[0] = member_job.waiter;
  own_job.lane_waiters.count = 1;
  env.fail("napi_resolve_deferred", 1, napi_queue_full);
  env.run(owner.value().work);
  EXPECT_EQ(owner.value().promise->promise->state, PromiseState::kPending);
  ASSERT_EQ(member.value().promise->promise->state, PromiseState::kResolved);
  EXPECT_TRUE(member.value().promise->promise->value->boolean);
  napi_value raised = env.take_exception();
  ASSERT_NE(raised, nullptr);
  EXPECT_EQ(env.string_property(raised, "message"), js::texts::kResolveFailed);
  EXPECT_EQ(env.string_property(raised, "code"), "QueueFull");
  EXPECT_EQ(lane_counters.released, 2);
}

TEST_F(TaskRunner, ResolvesWithTheOutputAndReleasesEverything) {
  RunningTask running = started();
  EXPECT_EQ(running.promise->promise->state, PromiseState::kPending);
  EXPECT_EQ(counters.computed, 0);
  env.run_all();
  ASSERT_EQ(running.promise->promise->state, PromiseState::kResolved);
  EXPECT_TRUE(running.promise->promise->value->boolean);
  EXPECT_EQ(*running.abort, AbortState::kComplete);
  EXPECT_EQ(counters.computed, 1);
  EXPECT_EQ(env.live_works(), 0);
  EXPECT_EQ(env.pending_exception, nullptr);
  expect_payload_released();
}

TEST_F(TaskRunner, AComputeErrorRejectsThePromise) {
  RunningTask running = started(/*fails=*/true);
  env.run_all();
  expect_rejection(running.promise, "compute failed", "InvalidArg");
  EXPECT_EQ(*running.abort, AbortState::kComplete);
  EXPECT_EQ(env.live_works(), 0);
  expect_payload_released();
}

// Without a signal there is nothing to share: no cell is made, and the task
// settles and lets go of everything all the same.
TEST_F(TaskRunner, ATaskWithoutASignalHasNoCell) {
  RunningTask running = started(false, std::nullopt);
  EXPECT_TRUE(running.abort.empty());
  env.run_all();
  ASSERT_EQ(running.promise->promise->state, PromiseState::kResolved);
  EXPECT_EQ(env.live_works(), 0);
  expect_payload_released();
}

TEST_F(TaskRunner, SharesTheAbortCellItIsGiven) {
  AbortCell cell = AbortCell::make(AbortState::kPending);
  RunningTask running = started(false, cell);
  env.run_all();
  EXPECT_EQ(*cell, AbortState::kComplete);
}

TEST_F(TaskRunner, AFailedRunLeavesNothingBehind) {
  struct Case {
    const char* function;
    napi_status status;
    std::string_view message;
    const char* code;
  };
  const Case cases[] = {
      {"napi_get_undefined", napi_generic_failure, "Get undefined failed in run_task",
       "GenericFailure"},
      {"napi_create_promise", napi_closing, "Create promise failed in run_task", "Closing"},
      {"napi_create_async_work", napi_invalid_arg, "Create async work failed in run_task",
       "InvalidArg"},
      {"napi_queue_async_work", napi_queue_full, "Queue async work failed in run_task",
       "QueueFull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    counters = Counters{};
    env.fail(c.function, 1, c.status);
    auto running = run(&env, task(), AbortCell::make(AbortState::kPending));
    ASSERT_FALSE(running.ok());
    EXPECT_EQ(running.error().reason(), c.message);
    EXPECT_EQ(status_name(running.error().status()), c.code);
    EXPECT_EQ(env.live_works(), 0);
    EXPECT_EQ(counters.computed, 0);
    expect_payload_released();
  }
  EXPECT_EQ(env.calls("napi_delete_async_work"), 1);  // the work whose queueing failed
  EXPECT_TRUE(env.queue.empty());
}

TEST_F(TaskRunner, ACancelledWorkRejectsWithTheAbortError) {
  AbortCell cell = AbortCell::make(AbortState::kPending);
  RunningTask running = started(false, cell);
  ASSERT_EQ(napi_cancel_async_work(&env, running.work), napi_ok);
  *cell = AbortState::kAborted;  // as the abort signal records a cancel
  env.run_all();
  expect_rejection(running.promise, js::texts::kAbortErrorName, js::texts::kAbortErrorCode);
  EXPECT_EQ(env.string_property(running.promise->promise->value, "name"),
            js::texts::kAbortErrorName);
  EXPECT_EQ(*cell, AbortState::kAborted);
  EXPECT_EQ(counters.computed, 0);
  EXPECT_EQ(env.live_works(), 0);
  expect_payload_released();
}

TEST_F(TaskRunner, AnotherCompletionStatusRejectsWithItsName) {
  for (napi_status status : {napi_generic_failure, napi_closing}) {
    counters = Counters{};
    RunningTask running = started();
    env.run(running.work, status);  // after an output, which is dropped
    expect_rejection(running.promise, "", status_name(js::status_from(status)));
    EXPECT_EQ(*running.abort, AbortState::kComplete);
    EXPECT_EQ(env.live_works(), 0);
    expect_payload_released();
  }
}

TEST_F(TaskRunner, AFailedResolveRejectsWithTheConversionError) {
  RunningTask running = started();
  env.fail("napi_get_boolean", 1, napi_generic_failure);
  env.run_all();
  expect_rejection(running.promise, js::texts::kBooleanResultFailed, "GenericFailure");
  EXPECT_EQ(*running.abort, AbortState::kComplete);
  EXPECT_EQ(env.live_works(), 0);
}

// A settlement that cannot be built or delivered is raised; the promise
// stays pending, the abort state keeps its value and the work stays, while
// the payload and the record are released.
TEST_F(TaskRunner, AFailedSettlementIsRaised) {
  enum class Ending : std::uint8_t { kOutput, kError, kCancel };
  struct Case {
    Ending ending;
    const char* function;
    int nth;
    std::string_view message;
    AbortState state;
  };
  const Case cases[] = {
      {Ending::kOutput, "napi_resolve_deferred", 1, js::texts::kResolveFailed,
       AbortState::kPending},
      {Ending::kError, "napi_reject_deferred", 1, js::texts::kRejectFailed, AbortState::kPending},
      {Ending::kCancel, "napi_reject_deferred", 1, js::texts::kRejectAbortFailed,
       AbortState::kAborted},
      {Ending::kCancel, "napi_create_error", 1, "", AbortState::kAborted},
      {Ending::kCancel, "napi_set_named_property", 1, "", AbortState::kAborted},
      {Ending::kCancel, "napi_create_string_utf8", 3, js::texts::kStringResultFailed,
       AbortState::kAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    Env host;
    counters = Counters{};
    AbortCell cell = AbortCell::make(AbortState::kPending);
    auto running = run(&host, task_on(host, c.ending == Ending::kError), cell);
    ASSERT_TRUE(running.ok());
    if (c.ending == Ending::kCancel) {
      ASSERT_EQ(napi_cancel_async_work(&host, running.value().work), napi_ok);
      *cell = AbortState::kAborted;
    }
    host.fail(c.function, c.nth, napi_queue_full);
    host.run_all();
    napi_value raised = host.take_exception();
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(host.string_property(raised, "message"), c.message);
    EXPECT_EQ(host.string_property(raised, "code"), "QueueFull");
    EXPECT_EQ(running.value().promise->promise->state, PromiseState::kPending);
    EXPECT_EQ(*cell, c.state);
    EXPECT_EQ(host.live_works(), 1);
    EXPECT_EQ(counters.released, 1);
    EXPECT_EQ(counters.alive, 0);
    EXPECT_EQ(host.live_references(), 0);
  }
}

TEST_F(TaskRunner, AFailedDeleteIsRaisedAfterTheRecordIsFreed) {
  RunningTask running = started();
  env.fail("napi_delete_async_work", 1, napi_invalid_arg);
  env.run_all();
  EXPECT_EQ(running.promise->promise->state, PromiseState::kResolved);
  EXPECT_EQ(*running.abort, AbortState::kComplete);
  napi_value raised = env.take_exception();
  ASSERT_NE(raised, nullptr);
  EXPECT_EQ(env.string_property(raised, "message"), js::texts::kDeleteWorkFailed);
  EXPECT_EQ(env.string_property(raised, "code"), "InvalidArg");
  expect_payload_released();
}

// An environment being torn down refuses to settle ("PendingException" with
// nothing pending). The completion then lets go of everything, the work
// included, raises nothing, and the environment's later queued works are
// not computed.
TEST_F(TaskRunner, AnEndingEnvironmentSkipsQueuedWorkAndFreesEverything) {
  for (const char* refused : {"napi_resolve_deferred", "napi_reject_deferred"}) {
    SCOPED_TRACE(refused);
    Env host;
    counters = Counters{};
    watch_environment(&host);
    const bool fails = std::string_view(refused) == "napi_reject_deferred";
    auto first = run(&host, task_on(host, fails), AbortCell::make(AbortState::kPending));
    auto queued = run(&host, task_on(host), AbortCell::make(AbortState::kPending));
    ASSERT_TRUE(first.ok() && queued.ok());
    host.fail(refused, 1, napi_pending_exception);
    host.run_all();
    EXPECT_EQ(host.take_exception(), nullptr);
    EXPECT_EQ(counters.computed, 1);
    EXPECT_EQ(counters.released, 2);
    EXPECT_EQ(counters.alive, 0);
    EXPECT_EQ(*first.value().abort, AbortState::kComplete);
    EXPECT_EQ(*queued.value().abort, AbortState::kComplete);
    EXPECT_EQ(host.live_works(), 0);
    EXPECT_EQ(host.live_references(), 0);
  }
}

// The same refusal while an exception really is pending is an ordinary
// settlement failure, raised as before.
TEST_F(TaskRunner, APendingExceptionIsNotTakenForTheEnvironmentsEnd) {
  watch_environment(&env);
  RunningTask running = started();
  env.pending_exception = env.error("thrown");
  env.fail("napi_resolve_deferred", 1, napi_pending_exception);
  env.run_all();
  EXPECT_EQ(env.live_works(), 1);
  RunningTask next = started();
  env.take_exception();
  env.run_all();
  EXPECT_EQ(next.promise->promise->state, PromiseState::kResolved);
  EXPECT_EQ(counters.computed, 2);
}

// A running computation asks the environment's probe to look: one look
// waits at a time, and it ends the environment only where Node-API refuses a
// call that runs no JavaScript with nothing pending; the work queued then is
// not computed.
TEST_F(TaskRunner, AnEnvironmentAskedToLookEndsOnlyWhereItCanNoLongerRunJavaScript) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "answered");
    Env host;
    counters = Counters{};
    watch_environment(&host);
    auto queued = run(&host, task_on(host), AbortCell::make(AbortState::kPending));
    ASSERT_TRUE(queued.ok());
    const napi::EnvironmentProbe probe = environment_probe(&host);
    const StopFlag flag = probe.ending();
    EXPECT_TRUE(flag.same_as(EnvironmentShutdown::of(&host)->flag()));
    probe.ask();
    probe.ask();
    EXPECT_EQ(host.pending_calls(), 1U);
    if (refused) {
      host.fail("napi_strict_equals", 1, napi_pending_exception);
    }
    host.run_calls();
    EXPECT_EQ(flag.raised(), refused);
    host.run_all();
    EXPECT_EQ(counters.computed, refused ? 0 : 1);
    EXPECT_EQ(queued.value().promise->promise->state,
              refused ? PromiseState::kPending : PromiseState::kResolved);
    EXPECT_EQ(host.live_works(), 0);
    EXPECT_EQ(host.take_exception(), nullptr);
  }
}

// A probe that a lane job keeps after its environment is gone: the host
// closed the bell with the environment (running the look that still waited
// without one), and an ask then reaches nothing.
TEST_F(TaskRunner, AProbeOutlivingItsEnvironmentAsksNothing) {
  napi::EnvironmentProbe probe;
  {
    Env host;
    watch_environment(&host);
    probe = environment_probe(&host);
    probe.ask();
    EXPECT_EQ(host.pending_calls(), 1U);
  }
  probe.ask();
  EXPECT_FALSE(probe.ending().raised());
}

// Gives up, as a digest does, while its environment's flag is raised; its
// first computation raises it (the end begins while it runs).
struct EndWatchingTask {
  using Output = bool;
  Counters* counters;
  StopFlag ending;
  bool end_begins_inside;
  const FakeLaneJob* job;

  Result<Output> compute() const noexcept {
    if (std::exchange(counters->computed, counters->computed + 1) == 0 && end_begins_inside) {
      ending.raise();
    }
    return ending.raised() ? given_up() : Result<Output>(true);
  }
  static Result<napi_value> resolve(napi_env env, const Output& output) noexcept {
    return js::boolean_result(env, output);
  }
  void release(napi_env /*env*/) noexcept { ++counters->released; }
  [[nodiscard]] const FakeLaneJob* lane_digest() const noexcept { return job; }
};

// An end called off (a reallyExit that returned) after a work was skipped,
// or after its computation gave up, leaves that task without an outcome: it
// runs again in a new work, which the signal can cancel, and settles with
// its outcome; where the new work cannot be queued, it rejects with that.
TEST_F(TaskRunner, AWorkSkippedOrGivenUpWhileAnEndWasCalledOffRunsAgain) {
  struct Case {
    const char* name;
    bool end_begins_inside;  // else before the work starts
    bool queue_fails;
  };
  const Case cases[] = {
      {"skipped", false, false}, {"given up", true, false}, {"cannot queue", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env host;
    counters = Counters{};
    watch_environment(&host);
    EnvironmentShutdown* watch = EnvironmentShutdown::of(&host);
    FakeLaneJob job;
    AbortCell cell = AbortCell::make(AbortState::kPending);
    auto running =
        run(&host, EndWatchingTask{&counters, watch->flag(), c.end_begins_inside, &job}, cell);
    ASSERT_TRUE(running.ok());
    const napi_async_work first = running.value().work;
    if (!c.end_begins_inside) {
      watch->begin();
    }
    host.execute(first);
    EXPECT_EQ(counters.computed, c.end_begins_inside ? 1 : 0);
    watch->call_off();
    if (c.queue_fails) {
      host.fail("napi_queue_async_work", 1, napi_generic_failure);
    }
    host.run(first);
    EXPECT_EQ(job.asked_again, 1);
    if (c.queue_fails) {
      expect_rejection(
          running.value().promise,
          std::string(js::texts::kRunQueueWorkFailed) + std::string(js::texts::kRunName),
          "GenericFailure");
      EXPECT_EQ(host.live_works(), 0);
      continue;
    }
    EXPECT_EQ(running.value().promise->promise->state, PromiseState::kPending);
    EXPECT_EQ(host.live_works(), 1);
    EXPECT_NE(cell.work(), first);
    EXPECT_NE(cell.work(), nullptr);
    host.run_all();
    ASSERT_EQ(running.value().promise->promise->state, PromiseState::kResolved);
    EXPECT_TRUE(running.value().promise->promise->value->boolean);
    EXPECT_EQ(*cell, AbortState::kComplete);
    EXPECT_EQ(counters.released, 1);
    EXPECT_EQ(host.live_works(), 0);
    EXPECT_EQ(host.take_exception(), nullptr);
  }
}

}  // namespace
}  // namespace bcrypt_native::async
