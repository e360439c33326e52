// The computation of one lane: the core's digests of one cost, run together.
// One job alone is the core's one-lane run, the same that bcrypt_digest makes.
#include <array>

#include "common/secure_wipe.h"
#include "lanes/lane_board.h"
#include "password/digest_lanes.h"

namespace bcrypt_native::lanes {

void compute_lane(std::span<DigestJob* const> jobs) noexcept {
  std::array<password::DigestRequest, password::kMaxLanes> requests{};
  std::array<password::HashDigest, password::kMaxLanes> digests{};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    requests[i] = {jobs[i]->password.bytes(), jobs[i]->salt};
  }
  password::bcrypt_digest_lanes(std::span(requests).first(jobs.size()), jobs.front()->cost,
                                std::span(digests).first(jobs.size()));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->digest = digests[i];
  }
  secure_wipe(digests);
}

}  // namespace bcrypt_native::lanes
