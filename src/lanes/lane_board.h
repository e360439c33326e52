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
// Ownership. A job owns what the computation reads (the password's bytes,
// the salt, the cost) and receives the digest. It has atomic shares: its
// task's, and one for each lane that holds it. The task's share is dropped
// on the JavaScript thread when the task ends, whether it was computed,
// cancelled or skipped; a job still listed then is withdrawn first. A task
// that an abort cancelled while another thread computes its job ends at
// once; the job lives until that lane is done, and its result is dropped
// with it. The last share frees the job, on whichever thread lets go of it,
// so a job holds no JavaScript value and nothing that belongs to one thread.
//
// Configuration, read once when the first job is listed: lanes of up to
// password::kMaxLanes jobs, or 1 (lanes off) when BCRYPT_NATIVE_LANES=1; the
// pool's size from UV_THREADPOOL_SIZE, as libuv reads it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/memory.h"
#include "password/bcrypt_types.h"

namespace bcrypt_native::lanes {

// One digest to compute: what it reads, and where its result goes.
struct DigestJob {
  DigestJob(SecretBytes password, const password::SaltBytes& salt,
            password::CheckedCost cost) noexcept;
  ~DigestJob();
  DigestJob(const DigestJob&) = delete;
  DigestJob& operator=(const DigestJob&) = delete;

  SecretBytes password;
  password::SaltBytes salt;
  password::CheckedCost cost;
  password::HashDigest digest{};

 private:
  friend class LaneBoard;
  enum class State : std::uint8_t { kNew, kListed, kTaken, kDone };

  State state_ = State::kNew;  // guarded by the board's lock
  DigestJob* previous_ = nullptr;
  DigestJob* next_ = nullptr;
  std::atomic<std::uint32_t> shares_{1};
};

// Computes the digests of 1..kMaxLanes jobs of one cost together, on the
// calling pool thread (lanes/digest_lane.cpp; the board's own tests link a
// probe in its place).
void compute_lane(std::span<DigestJob* const> jobs) noexcept;

// A task's share of its digest job: made and listed on the board with the
// task (JavaScript thread), computed on a pool thread, dropped when the task
// ends. Move-only.
class QueuedDigest {
 public:
  QueuedDigest(SecretBytes password, const password::SaltBytes& salt,
               password::CheckedCost cost) noexcept;
  QueuedDigest(QueuedDigest&& other) noexcept : job_(std::exchange(other.job_, nullptr)) {}
  QueuedDigest& operator=(QueuedDigest&& other) noexcept;
  QueuedDigest(const QueuedDigest&) = delete;
  QueuedDigest& operator=(const QueuedDigest&) = delete;
  ~QueuedDigest() { reset(); }

  // Pool thread: returns once the job has been computed, here or by another
  // thread's lane; the digest is then visible to this thread.
  [[nodiscard]] password::HashDigest& compute() const noexcept;
  // The task lets go: withdrawn if still listed, freed with the last share.
  void reset() noexcept;

  [[nodiscard]] const DigestJob* job() const noexcept { return job_; }

 private:
  DigestJob* job_;
};

// Tests only: lanes of at most `lanes` jobs and a pool of `pool_threads`,
// in place of what the environment says. Call while no job is listed.
void configure_lanes_for_testing(std::size_t lanes, std::size_t pool_threads) noexcept;

}  // namespace bcrypt_native::lanes
