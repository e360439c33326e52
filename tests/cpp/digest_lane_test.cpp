// The real lane computation (lanes/digest_lane.cpp): each job it keeps gets
// its own single digest, and it drops a job that is no longer wanted, before
// it starts or while it runs, without touching that job's digest; while it
// runs, it asks its jobs' environment probes to look whether they end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "fake_node_api.h"
#include "lanes/lane_board.h"
#include "napi/environment_probe.h"
#include "password/hashing.h"

namespace bcrypt_native::lanes {
namespace {

struct Lane {
  explicit Lane(std::uint32_t cost) : ending(StopFlag::make()) {
    for (std::uint8_t i = 0; i < 4; ++i) {
      const std::uint8_t password[] = {'p', static_cast<std::uint8_t>('0' + i)};
      password::SaltBytes salt{};
      salt.fill(static_cast<std::uint8_t>(0x30 + i));
      jobs.emplace_back(SecretBytes::copy_of(password), salt,
                        password::CheckedCost::check(cost).value(),
                        i == 2 ? napi::EnvironmentProbe::make(ending) : napi::EnvironmentProbe());
    }
    for (DigestJob& job : jobs) {
      pointers.push_back(&job);
    }
  }

  // The others' digests are checked against single ones where that is cheap
  // (the core's own tests check dropping lanes part-way in detail).
  void expect_digests_but(std::size_t dropped, const LaneOutcome& computed,
                          bool check_others) const {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const DigestJob& job = jobs[i];
      EXPECT_EQ(computed.test(i), i != dropped) << i;
      if (i == dropped) {
        EXPECT_EQ(job.digest, password::HashDigest{}) << "a dropped job's digest stays untouched";
        continue;
      }
      if (!check_others) {
        continue;
      }
      const auto single = password::bcrypt_digest(job.password.bytes(), job.cost.value(), job.salt);
      ASSERT_TRUE(single.ok());
      EXPECT_EQ(job.digest, single.value()) << i;
    }
  }

  StopFlag ending;
  std::deque<DigestJob> jobs;
  std::vector<DigestJob*> pointers;
};

TEST(DigestLane, AJobCancelledBeforehandIsNotComputed) {
  Lane lane(5);
  raise_stop(lane.jobs[1].cancelled);
  LaneProgress progress;
  lane.expect_digests_but(1, compute_lane(lane.pointers, progress), true);
  EXPECT_EQ(progress.rounds_left, 0U);
}

// Cost 12: the lane computes for hundreds of milliseconds, long after the
// environment of one of its jobs ends 30 ms in.
TEST(DigestLane, AJobWhoseEnvironmentEndsMeanwhileIsDropped) {
  Lane lane(12);
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lane.ending.raise();
  });
  LaneProgress progress;
  const LaneOutcome computed = compute_lane(lane.pointers, progress);
  ender.join();
  lane.expect_digests_but(2, computed, false);
}

// A lane asked to grow stops after its first stretch, computing nothing and
// leaving every digest untouched, where rounds remain after it (cost 6: two
// stretches); at cost 4 that stretch is every round, and it finishes.
TEST(DigestLane, ALaneAskedToGrowStopsAfterItsFirstStretch) {
  for (const std::uint32_t cost : {6U, 4U}) {
    SCOPED_TRACE(cost);
    Lane lane(cost);
    LaneProgress progress;
    progress.grow = true;
    const LaneOutcome computed = compute_lane(lane.pointers, progress);
    const bool stops = cost == 6;
    EXPECT_EQ(progress.stopped_to_grow, stops);
    EXPECT_EQ(computed.count(), stops ? 0U : lane.jobs.size());
    EXPECT_EQ(progress.rounds_left, stops ? 32U : 0U);
    if (stops) {
      for (const DigestJob& job : lane.jobs) {
        EXPECT_EQ(job.digest, password::HashDigest{});
      }
    } else {
      lane.expect_digests_but(lane.jobs.size(), computed, true);
    }
  }
}

// One job's environment on the fake host, whose thread answers the looks
// its probe is asked for while the lane runs on this one; where `ends`, the
// look finds that it can no longer run JavaScript (it is being torn down).
// The lane asks at least once (cost 10 runs some tens of milliseconds); an
// environment that ends has its job dropped at once and is not asked again
// (cost 12: the lane runs long after that first look), one that goes on
// keeps it.
TEST(DigestLane, ARunningLaneAsksItsJobsEnvironmentProbeToLook) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "ends" : "goes on");
    fake_napi::Env host;
    Lane lane(ends ? 12 : 10);
    lane.jobs[2].probe.open_bell(&host);
    if (ends) {
      host.fail("napi_strict_equals", 1, napi_pending_exception);
    }
    std::atomic<bool> lane_done{false};
    std::thread environment([&] {
      while (!lane_done.load()) {
        host.run_calls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    LaneProgress progress;
    const LaneOutcome computed = compute_lane(lane.pointers, progress);
    lane_done = true;
    environment.join();
    const int asked = host.calls("napi_call_threadsafe_function");
    if (ends) {
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(lane.ending.raised());
      lane.expect_digests_but(2, computed, false);
    } else {
      EXPECT_GE(asked, 1);
      EXPECT_FALSE(lane.ending.raised());
      EXPECT_EQ(computed.count(), lane.jobs.size());
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::lanes
