// Lanes: computations that one pool thread runs together, in less time than
// one after another. Generic: what a job computes, and which jobs can share
// a lane (those of one key), is the job kind's business.
//
// Design. A job is listed on the process-wide board, under its key, from the
// moment its task is built until some pool thread takes it. The task's own
// execute callback, on a pool thread, calls compute_in_lanes(job):
//   - job still listed: this thread takes it, plus up to lanes - 1 others of
//     its key when more are listed than the pool's idle threads would start
//     anyway, and computes them together. A lone job is never held back to
//     wait for partners.
//   - job taken by another thread: this thread takes up to `lanes` listed
//     jobs of the same key and computes them meanwhile; when none is listed
//     it waits for the lane that holds its job, at most the rest of one lane
//     of that key. It never waits while work of its key is listed.
//   - job done: nothing to do.
// Ownership. A job has atomic shares: its task's, and one for each lane
// that holds it. The task's share is dropped on the JavaScript thread when
// the task ends, whether it was computed, cancelled or skipped; a job still
// listed then is withdrawn first. A task that an abort cancelled while
// another thread computes its job ends at once; the job lives until that
// lane is done, and its result is dropped with it. The last share frees the
// job, on whichever thread lets go of it, so a job holds no JavaScript value
// and nothing that belongs to one thread. Environment teardown and worker
// termination add nothing: their tasks end through the same completions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bcrypt_native::async {

class LaneJob {
 public:
  // Computes 1..lanes jobs of one key, all made with the same `compute`.
  using ComputeFunction = void (*)(std::span<LaneJob* const> jobs) noexcept;
  // Frees the job kind's object when the last share goes.
  using DestroyFunction = void (*)(LaneJob* job) noexcept;

  LaneJob(std::uint32_t key, ComputeFunction compute, DestroyFunction destroy) noexcept
      : key_(key), compute_(compute), destroy_(destroy) {}
  LaneJob(const LaneJob&) = delete;
  LaneJob& operator=(const LaneJob&) = delete;

 private:
  friend class LaneBoard;
  enum class State : std::uint8_t { kNew, kListed, kTaken, kDone };

  std::uint32_t key_;
  ComputeFunction compute_;
  DestroyFunction destroy_;
  State state_ = State::kNew;  // guarded by the board's lock
  LaneJob* previous_ = nullptr;
  LaneJob* next_ = nullptr;
  std::atomic<std::uint32_t> shares_{1};
};

// How many jobs one lane takes at most (1: lanes off) and how many threads
// the pool runs. Set once while the module loads, before any job exists.
void configure_lanes(std::size_t lanes, std::size_t pool_threads) noexcept;

// JavaScript thread: lists a new job; its one share is the task's.
void list_job(LaneJob& job) noexcept;

// Pool thread: returns once the job has been computed, here or by another
// thread (see above). The job's result is then visible to this thread.
void compute_in_lanes(LaneJob& job) noexcept;

// The task lets go of its job: withdrawn if still listed, freed with the
// last share. Any thread.
void drop_job(LaneJob& job) noexcept;

}  // namespace bcrypt_native::async
