// One bcrypt digest of a Promise task (hash or verify), computed on a pool
// thread alone or in lanes with other queued digests of the same cost.
//
// The job owns what the computation reads: a copy of the key's bytes (at
// most 72 count), the salt and the cost, and it receives the digest. So it
// may outlive its task: a task cancelled while another thread's lane holds
// its job ends at once, and the lane drops the result (async/lane_board.h).
#pragma once

#include <utility>

#include "async/lane_board.h"
#include "common/memory.h"
#include "password/hashing.h"

namespace bcrypt_native::exports {

class DigestJob : public async::LaneJob {
 public:
  DigestJob(password::Bytes password, const password::SaltBytes& salt,
            password::CheckedCost cost) noexcept;
  ~DigestJob();
  DigestJob(const DigestJob&) = delete;
  DigestJob& operator=(const DigestJob&) = delete;

  // The digest; valid once async::compute_in_lanes(*this) has returned.
  [[nodiscard]] password::HashDigest& digest() noexcept { return digest_; }

 private:
  static void compute_together(std::span<async::LaneJob* const> jobs) noexcept;
  static void destroy(async::LaneJob* job) noexcept;

  SecretBytes key_;
  password::SaltBytes salt_;
  password::CheckedCost cost_;
  password::HashDigest digest_{};
};

// A task's share of its job: listed on the board when made, dropped when
// the task's payload is released (or the task was never queued). Move-only.
class DigestTicket {
 public:
  DigestTicket() noexcept = default;
  DigestTicket(password::Bytes password, const password::SaltBytes& salt,
               password::CheckedCost cost) noexcept;
  DigestTicket(DigestTicket&& other) noexcept : job_(std::exchange(other.job_, nullptr)) {}
  DigestTicket& operator=(DigestTicket&& other) noexcept;
  DigestTicket(const DigestTicket&) = delete;
  DigestTicket& operator=(const DigestTicket&) = delete;
  ~DigestTicket() { reset(); }

  [[nodiscard]] bool empty() const noexcept { return job_ == nullptr; }
  // Pool thread: the digest, computed here or by another thread's lane.
  [[nodiscard]] password::HashDigest& compute() const noexcept;
  void reset() noexcept;

 private:
  DigestJob* job_ = nullptr;
};

}  // namespace bcrypt_native::exports
