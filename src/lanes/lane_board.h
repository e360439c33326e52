// Lanes: queued bcrypt digests of one cost that one pool thread computes
// together, in less time than one after another (password/digest_lanes.h).
//
// Design. A digest job is listed on the process-wide board, under its cost,
// from the moment its task is built until some pool thread takes it. The
// task's own execute callback, on a pool thread, calls QueuedDigest::compute:
//   - job still listed: this thread takes it, plus up to lanes - 1 others of
//     its cost when more are listed than the pool's idle threads would start
//     anyway, and computes them together. A lone job is never held back to
//     wait for partners.
//   - job taken by another thread: this thread takes up to `lanes` listed
//     jobs of the same cost and computes them meanwhile; when none is listed
//     it waits for the lane that holds its job, at most the rest of one lane
//     of that cost. It never waits while work of its cost is listed.
//   - job done: nothing to do.
// Jobs no one waits for. A job watches two stop flags: its environment's
// (raised when the environment begins to end) and its own cancel flag
// (raised when an abort cancelled the call's queued work). Once either is raised the job is
// never computed: it is withdrawn from the board before any thread takes
// from it again, no lane starts with it, a lane that holds it drops it at
// its next stretch of rounds and goes on with the others, and its own
// thread, if it waits or helps, returns at once without a digest.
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
// password::kMaxLanes jobs, or 1 (lanes off) when BCRYPT_NATIVE_LANES=1; the
// pool's size from UV_THREADPOOL_SIZE, as libuv reads it.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/memory.h"
#include "common/stop_flag.h"
#include "password/bcrypt_types.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::lanes {

// One digest to compute: what it reads, and where its result goes.
struct DigestJob {
  DigestJob(SecretBytes password, const password::SaltBytes& salt, password::CheckedCost cost,
            StopFlag environment_end) noexcept;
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

  [[nodiscard]] bool wanted() const noexcept {
    return !ending.raised() && !cancelled.load(std::memory_order_acquire);
  }

 private:
  friend class LaneBoard;
  // kDropped: withdrawn or given up, never to be computed.
  enum class State : std::uint8_t { kNew, kListed, kTaken, kDone, kDropped };

  State state_ = State::kNew;  // guarded by the board's lock
  DigestJob* previous_ = nullptr;
  DigestJob* next_ = nullptr;
  std::atomic<std::uint32_t> shares_{1};
};

// Which jobs of a lane were computed: bit i for jobs[i].
using LaneOutcome = std::bitset<password::kMaxLanes>;

// Computes the digests of 1..kMaxLanes jobs of one cost together, on the
// calling pool thread, dropping each job as soon as it is no longer wanted
// (lanes/digest_lane.cpp; the board's own tests link a probe in its place).
[[nodiscard]] LaneOutcome compute_lane(std::span<DigestJob* const> jobs) noexcept;

// A task's share of its digest job: made and listed on the board with the
// task (JavaScript thread), computed on a pool thread, dropped when the task
// ends. Move-only.
class QueuedDigest {
 public:
  QueuedDigest(SecretBytes password, const password::SaltBytes& salt, password::CheckedCost cost,
               StopFlag environment_end = {}) noexcept;
  QueuedDigest(QueuedDigest&& other) noexcept : job_(std::exchange(other.job_, nullptr)) {}
  QueuedDigest& operator=(QueuedDigest&& other) noexcept;
  QueuedDigest(const QueuedDigest&) = delete;
  QueuedDigest& operator=(const QueuedDigest&) = delete;
  ~QueuedDigest() { reset(); }

  // Pool thread: the digest, once computed here or by another thread's lane
  // (and then visible to this thread); null, at once, when the job is no
  // longer wanted.
  [[nodiscard]] password::HashDigest* compute() const noexcept;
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

// Tests only: how many jobs are listed, the ones no longer wanted withdrawn.
[[nodiscard]] std::size_t listed_jobs_for_testing() noexcept;

}  // namespace bcrypt_native::lanes
