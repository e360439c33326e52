#include "async/lane_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bcrypt_native::async {
namespace {

// A job that records how it was computed and freed.
struct ProbeJob : LaneJob {
  explicit ProbeJob(std::uint32_t key) noexcept : LaneJob(key, compute_together, destroy) {}

  static void compute_together(std::span<LaneJob* const> jobs) noexcept {
    if (gate != nullptr) {
      gate->wait();
    }
    for (LaneJob* job : jobs) {
      auto& probe = static_cast<ProbeJob&>(*job);
      probe.computed.fetch_add(1);
      probe.lane_size = jobs.size();
    }
  }
  static void destroy(LaneJob* job) noexcept { static_cast<ProbeJob*>(job)->destroyed = true; }

  // Holds every lane until opened, so that a test can act while one runs.
  struct Gate {
    void wait() {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
    }
    void wait_until_entered(int lanes = 1) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return entered >= lanes; });
    }
    void release() {
      const std::scoped_lock lock(mutex);
      open = true;
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
  };
  static inline Gate* gate = nullptr;

  std::atomic<int> computed{0};
  std::size_t lane_size = 0;
  std::atomic<bool> destroyed{false};
};

std::vector<std::unique_ptr<ProbeJob>> listed_jobs(std::size_t count, std::uint32_t key) {
  std::vector<std::unique_ptr<ProbeJob>> jobs;
  for (std::size_t i = 0; i < count; ++i) {
    jobs.push_back(std::make_unique<ProbeJob>(key));
    list_job(*jobs.back());
  }
  return jobs;
}

TEST(LaneBoard, ALoneJobIsComputedAloneAtOnce) {
  configure_lanes(4, 4);
  auto jobs = listed_jobs(1, 10);
  compute_in_lanes(*jobs[0]);
  EXPECT_EQ(jobs[0]->computed, 1);
  EXPECT_EQ(jobs[0]->lane_size, 1U);
  drop_job(*jobs[0]);
  EXPECT_TRUE(jobs[0]->destroyed);
}

// Pool threads each run their own jobs' execute callbacks, in queue order,
// as libuv hands them out: every job is computed exactly once, its result
// visible to its own thread, and lanes form.
TEST(LaneBoard, EveryJobIsComputedOnceWhicheverThreadTakesIt) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kJobs = 400;
  configure_lanes(4, kThreads);
  auto jobs = listed_jobs(kJobs, 12);
  std::atomic<std::size_t> next{0};
  std::atomic<int> unseen{0};
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < kJobs; i = next++) {
        compute_in_lanes(*jobs[i]);
        if (jobs[i]->computed.load() != 1) {
          ++unseen;
        }
      }
    });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  EXPECT_EQ(unseen, 0);
  std::size_t in_lanes = 0;
  for (const auto& job : jobs) {
    EXPECT_EQ(job->computed, 1);
    in_lanes += job->lane_size > 1 ? 1 : 0;
    drop_job(*job);
    EXPECT_TRUE(job->destroyed);
  }
  EXPECT_GT(in_lanes, kJobs / 2);
}

// A job withdrawn while listed is never computed; one that a running lane
// holds lives until that lane lets go of it.
TEST(LaneBoard, DroppedJobsAreWithdrawnOrOutliveTheirLane) {
  configure_lanes(4, 1);
  auto jobs = listed_jobs(3, 20);
  drop_job(*jobs[2]);
  EXPECT_TRUE(jobs[2]->destroyed);
  ProbeJob::Gate gate;
  ProbeJob::gate = &gate;
  std::thread lane([&] { compute_in_lanes(*jobs[0]); });
  gate.wait_until_entered();
  drop_job(*jobs[1]);  // taken by the running lane: its task ends first
  EXPECT_FALSE(jobs[1]->destroyed);
  gate.release();
  lane.join();
  ProbeJob::gate = nullptr;
  EXPECT_TRUE(jobs[1]->destroyed);
  EXPECT_EQ(jobs[0]->lane_size, 2U);
  EXPECT_EQ(jobs[2]->computed, 0);
  drop_job(*jobs[0]);
}

// A thread whose job another lane holds computes other listed jobs of the
// key meanwhile, then returns once its own is done.
TEST(LaneBoard, AThreadWhoseJobIsTakenHelpsAndThenWaits) {
  configure_lanes(2, 1);
  auto jobs = listed_jobs(4, 30);
  ProbeJob::Gate gate;
  ProbeJob::gate = &gate;
  std::thread leader([&] { compute_in_lanes(*jobs[0]); });  // takes jobs 0 and 1
  gate.wait_until_entered();
  std::thread helper([&] { compute_in_lanes(*jobs[1]); });  // computes 2 and 3, then waits
  gate.wait_until_entered(2);
  gate.release();
  leader.join();
  helper.join();
  ProbeJob::gate = nullptr;
  for (const auto& job : jobs) {
    EXPECT_EQ(job->computed, 1);
    EXPECT_EQ(job->lane_size, 2U);
    drop_job(*job);
  }
}

}  // namespace
}  // namespace bcrypt_native::async
