// The computation of one lane: the core's digests of one cost, run together
// in stretches; between two stretches the jobs no longer wanted are dropped,
// and every kAskEvery their environments' probes are asked to look whether
// they end.
// One job alone is the core's one-lane run, the same that bcrypt_digest makes.
#include <array>
#include <chrono>

#include "common/platform.h"
#include "common/secure_wipe.h"
#include "lanes/lane_board.h"
#include "password/blowfish_implementation.h"
#include "password/digest_lanes.h"

namespace bcrypt_native::lanes {
namespace {

void drop_unwanted(std::span<DigestJob* const> jobs, password::DigestLaneRun& run) noexcept {
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!jobs[i]->wanted()) {
      run.drop(i);
    }
  }
}

// Each environment probe of the jobs still kept, once.
void ask_probes(std::span<DigestJob* const> jobs, const password::DigestLaneRun& run) noexcept {
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    bool asked = false;
    for (std::size_t j = 0; j < i && !asked; ++j) {
      asked = run.kept(j) && jobs[j]->probe.same_as(jobs[i]->probe);
    }
    if (run.kept(i) && !asked) {
      jobs[i]->probe.ask();
    }
  }
}

}  // namespace

LaneOutcome compute_lane(std::span<DigestJob* const> jobs, LaneProgress& progress) noexcept {
  std::array<password::DigestRequest, password::kMaxLanes> requests{};
  std::array<password::HashDigest, password::kMaxLanes> digests{};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    requests[i] = {jobs[i]->password.bytes(), jobs[i]->salt};
  }
  password::DigestLaneRun run(password::active_blowfish(), std::span(requests).first(jobs.size()),
                              jobs.front()->cost);
  auto ask_at = SteadyClock::now() + kAskEvery;
  for (std::size_t stretch = 0;; ++stretch) {
    drop_unwanted(jobs, run);
    progress.rounds_left.store(run.rounds_left(), std::memory_order_relaxed);
    if (stretch == 1 && run.rounds_left() > 0 && progress.grow.load(std::memory_order_acquire)) {
      progress.stopped_to_grow = true;
      return {};
    }
    if (const auto now = SteadyClock::now(); now >= ask_at) {
      ask_probes(jobs, run);
      ask_at = now + kAskEvery;
    }
    if (!run.advance()) {
      break;
    }
  }
  run.finish(std::span(digests).first(jobs.size()));
  LaneOutcome computed;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (run.kept(i)) {
      jobs[i]->digest = digests[i];
      computed.set(i);
    }
  }
  secure_wipe(digests);
  return computed;
}

}  // namespace bcrypt_native::lanes
