// The real lane computation (lanes/digest_lane.cpp): each job it keeps gets
// its own single digest, and it drops a job that is no longer wanted, before
// it starts or while it runs, without touching that job's digest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "lanes/lane_board.h"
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
                        password::CheckedCost::check(cost).value(), i == 2 ? ending : StopFlag());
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

// The owner of one job's environment flag, which a running lane asks to
// look every kAskEvery; it raises the flag when asked, if `ends`.
struct LookingOwner final : StopOwner {
  explicit LookingOwner(bool ends_when_asked) : ends(ends_when_asked) {}
  void look_soon() noexcept override {
    ++asked;
    if (ends) {
      flag.raise();
    }
  }
  bool ends;
  StopFlag flag = StopFlag::make(this);
  std::atomic<int> asked{0};
};

// Cost 10: the lane runs some tens of milliseconds, so it asks at least
// once; an environment that finds it ends has its job dropped at once (and
// is not asked again), the other jobs' digests those they would have alone;
// one that goes on keeps it.
TEST(DigestLane, ARunningLaneAsksItsJobsEnvironmentsToLook) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "ends" : "goes on");
    LookingOwner owner(ends);
    Lane lane(10);
    lane.jobs[2].ending = owner.flag;
    LaneProgress progress;
    const LaneOutcome computed = compute_lane(lane.pointers, progress);
    if (ends) {
      EXPECT_EQ(owner.asked, 1);
      lane.expect_digests_but(2, computed, true);
    } else {
      EXPECT_GE(owner.asked, 1);
      EXPECT_TRUE(computed.all());
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::lanes
