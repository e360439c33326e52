// Lanes: queued bcrypt digests of one cost that one pool thread computes
// together, in less time than one after another (password/digest_lanes.h).
//
// Design. A digest job is listed on the process-wide board, in the order of
// its call, from the moment its task is built until some pool thread takes
// it. The task's own execute callback, on a pool thread, calls
// QueuedDigest::compute:
//   - job still listed: this thread takes it and, where the board's rule
//     (lane_board.cpp, LaneBoard::partners) finds that a lane ends the
//     queue's work sooner without making anyone's result later, up to
//     lanes - 1 listed jobs of its cost and its environment, and computes
//     them together. A lone job never waits for partners; a lane that
//     started ahead of a burst may begin again with them (LaneProgress).
//     The rule weighs lanes by how long they took on this machine
//     (lane_board.cpp, LaneTimes).
//   - job in another thread's lane: this thread returns at once, without a
//     digest, and computes nothing; it neither helps with other jobs (its
//     own result would then wait for work that is not its own) nor sleeps
//     (the pool's queue may hold work of any kind). Its task's completion
//     then waits for that lane: wait_for_lane() hands the lane a waiter,
//     which the lane's own task gets from take_waiters() once the lane is
//     done and resumes right after its own completion, on the same
//     JavaScript thread (a lane holds the jobs of one environment only for
//     this). A lane that ended before the completion asked leaves nothing
//     to wait for: compute() then gives the digest at once.
//   - job done: nothing to do.
// No pool thread ever waits for another, so no wake-up can be lost.
// Jobs no one waits for. A job watches two stop flags: its environment's
// (raised when the environment begins to end) and its own cancel flag
// (raised when an abort cancelled the call's queued work). Once either is raised the job is
// never computed: it is withdrawn from the board before any thread takes
// from it again, no lane starts with it, a lane that holds it drops it at
// its next stretch of rounds and goes on with the others, and its own
// thread returns at once without a digest. An environment learns that it
// ends only when its own thread looks, so a running lane asks its jobs'
// environment probes to look every kAskEvery (worker.terminate() tells
// nothing otherwise). Where an environment's end is called off (its
// flag lowered), a task whose job was given up meanwhile asks for it again
// (compute_again).
// Ownership. A job owns what the computation reads (the password's bytes,
// the salt, the cost) and receives the digest. It has atomic shares: its
// task's, and one for each lane that holds it. The task's share is dropped
// on the JavaScript thread when the task ends, whether it was computed,
// cancelled or skipped; a job still listed then is withdrawn first. A task
// that ends while another thread's lane holds its job lets go of it at once;
// the job lives until that lane is done with it. The last share frees the
// job, on whichever thread lets go of it, so a job holds no JavaScript value
// and nothing that belongs to one thread.
//
// Configuration, read once when the first job is listed: lanes of up to
// the active implementation's most_lanes jobs (at most password::kMaxLanes),
// or 1 (lanes off) when BCRYPT_NATIVE_LANES=1; the
// pool's size from UV_THREADPOOL_SIZE, as libuv reads it.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/memory.h"
#include "common/stop_flag.h"
#include "napi/environment_probe.h"
#include "password/bcrypt_types.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::lanes {

// One digest to compute: what it reads, and where its result goes.
struct DigestJob {
  // `environment`: the probe of the environment the job is computed for
  // (empty: none), whose flag stops it.
  DigestJob(SecretBytes password, const password::SaltBytes& salt, password::CheckedCost cost,
            napi::EnvironmentProbe environment = {}) noexcept;
  ~DigestJob();
  DigestJob(const DigestJob&) = delete;
  DigestJob& operator=(const DigestJob&) = delete;

  SecretBytes password;
  password::SaltBytes salt;
  password::CheckedCost cost;
  password::HashDigest digest{};
  // What tells the job that no one waits for it any more: its environment
  // began to end (an empty flag: never), or its call was cancelled before
  // its work started (raised with raise_stop by whoever cancels it).
  StopFlag ending;
  std::atomic<bool> cancelled{false};
  // What a lane running the job asks to look whether its environment ends
  // (empty: nothing to ask); it raises `ending` if so.
  napi::EnvironmentProbe probe;

  [[nodiscard]] bool wanted() const noexcept {
    return !ending.raised() && !cancelled.load(std::memory_order_acquire);
  }

 private:
  friend class LaneBoard;
  // kDropped: withdrawn or given up, never to be computed.
  enum class State : std::uint8_t { kNew, kListed, kTaken, kDone, kDropped };

  // Guarded by the board's lock.
  State state_ = State::kNew;
  bool elsewhere_ = false;  // its own thread found it in another thread's lane
  DigestJob* previous_ = nullptr;
  DigestJob* next_ = nullptr;
  void* waiter_ = nullptr;  // its task's completion, waiting for the lane that holds it
  // Of the lane this job's own thread ran: its partners' waiters, once it ended.
  std::array<void*, password::kMaxLanes - 1> waiters_{};
  std::size_t waiter_count_ = 0;
  std::atomic<std::uint32_t> shares_{1};
};

// The waiters of the lane that a job's own thread ran (see take_waiters).
struct LaneWaiters {
  std::array<void*, password::kMaxLanes - 1> list{};
  std::size_t count = 0;
};

// Where a running lane has got: the rounds each of its digests has left
// (password::DigestLaneRun::rounds_left), updated by the lane after every
// stretch and read by the board to tell when the lane will end. And whether
// it should begin again larger: a lane that started while few jobs were
// listed (a burst still being queued) is offered the ones listed since, in
// `grow`, which the board raises only while the lane runs its first stretch;
// after that stretch the lane looks once, and if it was raised, it stops,
// computing nothing, and says so in `stopped_to_grow`; its thread then runs
// it again with the partners the board's rule picks. So a lane throws away
// one stretch at most, once, and a lone job that no one joins never stops.
struct LaneProgress {
  std::atomic<std::uint64_t> rounds_left{0};
  std::atomic<bool> grow{false};
  bool stopped_to_grow = false;  // the lane's own thread only
};

// How often a running lane asks its jobs' environments to look whether they
// end: often enough that an ending one waits little, rarely enough that the
// environment's thread hardly notices (a lane of cost 12 runs a few tenths
// of a second). Lanes shorter than this never ask.
inline constexpr std::chrono::milliseconds kAskEvery{10};

// Which jobs of a lane were computed: bit i for jobs[i].
using LaneOutcome = std::bitset<password::kMaxLanes>;

// Computes the digests of 1..kMaxLanes jobs of one cost together, on the
// calling pool thread, dropping each job as soon as it is no longer wanted
// and telling `progress` the rounds left after each stretch; or, where
// `progress.grow` was raised during the first stretch, stops after it with
// none computed (lanes/digest_lane.cpp; the board's own tests link a probe
// in its place).
[[nodiscard]] LaneOutcome compute_lane(std::span<DigestJob* const> jobs,
                                       LaneProgress& progress) noexcept;

// A task's share of its digest job: made and listed on the board with the
// task (JavaScript thread), computed on a pool thread, dropped when the task
// ends. Move-only.
class QueuedDigest {
 public:
  QueuedDigest(SecretBytes password, const password::SaltBytes& salt, password::CheckedCost cost,
               napi::EnvironmentProbe environment = {}) noexcept;
  QueuedDigest(QueuedDigest&& other) noexcept : job_(std::exchange(other.job_, nullptr)) {}
  QueuedDigest& operator=(QueuedDigest&& other) noexcept;
  QueuedDigest(const QueuedDigest&) = delete;
  QueuedDigest& operator=(const QueuedDigest&) = delete;
  ~QueuedDigest() { reset(); }

  // Pool thread: the digest, once computed here or by another thread's lane
  // (and then visible to this thread); null, at once, when the job is no
  // longer wanted or is in another thread's lane (elsewhere() then says so).
  // Called again once that lane has ended, it gives its outcome at once.
  [[nodiscard]] password::HashDigest* compute() const noexcept;
  // Whether compute() found the job in another thread's lane.
  [[nodiscard]] bool elsewhere() const noexcept;
  // JavaScript thread, after compute() found the job elsewhere: true when
  // that lane still runs, and `waiter` is then handed to the lane's own
  // task; false when it has ended (compute() gives its outcome at once).
  [[nodiscard]] bool wait_for_lane(void* waiter) const noexcept;
  // JavaScript thread, by the task whose thread ran a lane, once its own
  // execute has returned: the waiters of that lane's other jobs, each to
  // be resumed on this thread; at most once (later calls give none).
  [[nodiscard]] LaneWaiters take_waiters() const noexcept;
  // JavaScript thread, where the environment's end was called off after the
  // job was given up for it: the next compute() computes it after all.
  void compute_again() const noexcept;
  // The task lets go: withdrawn if still listed, freed with the last share.
  void reset() noexcept;

  [[nodiscard]] const DigestJob* job() const noexcept { return job_; }
  // The job's cancel flag: valid for as long as this share is held.
  [[nodiscard]] std::atomic<bool>& cancelled() const noexcept { return job_->cancelled; }

 private:
  DigestJob* job_;
};

// The pool libuv starts for UV_THREADPOOL_SIZE = `text` (null: unset): 4
// when unset; else atoi's reading (leading white space and a sign taken,
// anything after the digits ignored), 0 giving 1 and anything above 1024,
// or negative, 1024.
[[nodiscard]] std::size_t pool_threads_for(const char* text) noexcept;

// Tests only: lanes of at most `lanes` jobs and a pool of `pool_threads`,
// in place of what the environment says. Call while no job is listed.
void configure_lanes_for_testing(std::size_t lanes, std::size_t pool_threads) noexcept;

// Tests only, after configure_lanes_for_testing (which stops the board from
// measuring its lanes' times, since the tests' lanes take none): the board
// has measured lanes of `size` taking `sixteenths` sixteenths of a lone
// digest's time, and nothing else.
void measure_lane_time_for_testing(std::size_t size, std::uint64_t sixteenths) noexcept;

// Tests only: how many jobs are listed, the ones no longer wanted withdrawn.
[[nodiscard]] std::size_t listed_jobs_for_testing() noexcept;

}  // namespace bcrypt_native::lanes
