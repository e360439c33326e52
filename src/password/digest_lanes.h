// Several bcrypt digests of one cost computed together, in lanes: one thread
// advances up to kMaxLanes EksBlowfish states in one interleaved loop, which
// takes far less time than computing them one after another (see
// eks_lanes.h). Each digest is exactly bcrypt_digest of its own request.
//
// For a caller that holds several queued computations: group them by cost,
// take up to kMaxLanes of one cost and run them here (lanes/lane_board.h); a
// verification's digest and cost come from prepare_verification
// (verification.h). Lanes trade latency for throughput: all of them finish
// together, later than one alone would (six lanes take about twice a
// lone digest's time where measured, see bench/lanes_bench.cpp), so a lone
// computation should run at once rather than wait for partners. A call keeps
// its lanes on the stack: about 26 KB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "password/bcrypt_types.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::password {

struct BlowfishImplementation;

// One computation: the caller keeps the password bytes alive for the call.
struct DigestRequest {
  Bytes password;
  SaltBytes salt;
};

// digests[i] = bcrypt_digest(requests[i].password, cost, requests[i].salt),
// for 1..kMaxLanes requests and as many digests (anything else is a fault).
// Every key buffer and cipher state it made is wiped before it returns.
void bcrypt_digest_lanes(std::span<const DigestRequest> requests, CheckedCost cost,
                         std::span<HashDigest> digests) noexcept;

// bcrypt_digest_lanes on a chosen Blowfish implementation, for tests and
// benchmarks.
void bcrypt_digest_lanes_with(const BlowfishImplementation& blowfish,
                              std::span<const DigestRequest> requests, CheckedCost cost,
                              std::span<HashDigest> digests) noexcept;

// bcrypt_digest_lanes in stretches of rounds, for a caller that may give up
// some of its digests part-way: between two stretches it drops a request,
// whose lane is wiped at once, and the other lanes go on without it, in less
// time than with it. Lives on the caller's stack (about 26 KB).
class DigestLaneRun {
 public:
  // The rounds of one stretch: a few milliseconds of six lanes.
  static constexpr std::uint64_t kRoundsPerStretch = 32;

  DigestLaneRun(const BlowfishImplementation& blowfish, std::span<const DigestRequest> requests,
                CheckedCost cost) noexcept;
  DigestLaneRun(const DigestLaneRun&) = delete;
  DigestLaneRun& operator=(const DigestLaneRun&) = delete;
  ~DigestLaneRun();

  // Runs the next stretch; false, running nothing, once every round has run
  // or every request was dropped.
  bool advance() noexcept;
  // requests[index] is no longer computed; dropping it twice does nothing.
  void drop(std::size_t index) noexcept;
  [[nodiscard]] bool kept(std::size_t index) const noexcept { return kept_[index]; }
  // Of the 2^cost rounds each digest runs, those still to run.
  [[nodiscard]] std::uint64_t rounds_left() const noexcept { return rounds_left_; }
  // Once advance() has returned false: digests[i] for every request kept
  // (the others are left as they are); one digest per request.
  void finish(std::span<HashDigest> digests) noexcept;

 private:
  const BlowfishImplementation& blowfish_;
  EksLanes lanes_;                                   // the kept requests' lanes, side by side
  std::array<std::size_t, kMaxLanes> request_of_{};  // the request each lane computes
  std::array<bool, kMaxLanes> kept_{};
  std::size_t requests_;
  std::uint64_t rounds_left_;
};

}  // namespace bcrypt_native::password
