#include "lanes/lane_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bcrypt_native::lanes {
namespace {

// This test links its own lane computation in place of the core's
// (lanes/digest_lane.cpp): it records how each job was computed, and a gate
// can hold every lane, so that a test can act while one runs. The digest's
// first byte counts the computations and its second gives the lane's size,
// read back by the job's own thread.
struct Probe {
  // Holds every lane until opened.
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
  static inline std::atomic<Gate*> gate = nullptr;

  struct Record {
    int computed = 0;
    std::size_t lane_size = 0;
    int stopped_to_grow = 0;  // as the lane's first job
  };
  static inline std::mutex mutex;
  static inline std::map<const DigestJob*, Record> records;

  static Record of(const DigestJob* job) {
    const std::scoped_lock lock(mutex);
    return records[job];
  }
};

// Every job freed, seen as its block goes back to the allocator.
std::mutex freed_mutex;
std::vector<const void*> freed;
void note_release(const void* block) noexcept {
  const std::scoped_lock lock(freed_mutex);
  freed.push_back(block);
}
bool destroyed(const DigestJob* job) {
  const std::scoped_lock lock(freed_mutex);
  for (const void* block : freed) {
    if (block == job) {
      return true;
    }
  }
  return false;
}

class LaneBoard : public testing::Test {
 protected:
  void SetUp() override {
    freed.clear();
    Probe::records.clear();
    previous_ = observe_releases(note_release);
  }
  void TearDown() override { observe_releases(previous_); }

  // `count` tasks' digests of one cost, listed in order.
  static std::vector<std::optional<QueuedDigest>> listed_jobs(std::size_t count,
                                                              std::uint32_t cost) {
    std::vector<std::optional<QueuedDigest>> jobs;
    for (std::size_t i = 0; i < count; ++i) {
      jobs.emplace_back(queued(cost));
    }
    return jobs;
  }

  static QueuedDigest queued(std::uint32_t cost, StopFlag ending = {}) {
    return QueuedDigest(SecretBytes(), password::SaltBytes{},
                        password::CheckedCost::check(cost).value(),
                        napi::EnvironmentProbe::make(std::move(ending)));
  }

 private:
  ReleaseObserver previous_ = nullptr;
};

TEST_F(LaneBoard, ALoneJobIsComputedAloneAtOnce) {
  configure_lanes_for_testing(4, 4);
  auto jobs = listed_jobs(1, 10);
  const DigestJob* job = jobs[0]->job();
  const password::HashDigest* digest = jobs[0]->compute();
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ((*digest)[0], 1);
  EXPECT_EQ(Probe::of(job).computed, 1);
  EXPECT_EQ(Probe::of(job).lane_size, 1U);
  jobs[0].reset();
  EXPECT_TRUE(destroyed(job));
}

// Pool threads each run their own jobs' execute callbacks, in queue order,
// as libuv hands them out: every job is computed exactly once, its result
// visible to its own thread, and lanes form.
TEST_F(LaneBoard, EveryJobIsComputedOnceWhicheverThreadTakesIt) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kJobs = 400;
  configure_lanes_for_testing(4, kThreads);
  auto jobs = listed_jobs(kJobs, 12);
  std::atomic<std::size_t> next{0};
  std::atomic<int> unseen{0};
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < kJobs; i = next++) {
        const password::HashDigest* digest = jobs[i]->compute();
        if (digest == nullptr ? !jobs[i]->elsewhere() : (*digest)[0] != 1) {
          ++unseen;
        }
      }
    });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  EXPECT_EQ(unseen, 0);
  // Every lane has ended: nothing to wait for, and each digest is there.
  int waiter = 0;
  for (auto& job : jobs) {
    EXPECT_FALSE(job->wait_for_lane(&waiter));
    const password::HashDigest* digest = job->compute();
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ((*digest)[0], 1);
  }
  std::size_t in_lanes = 0;
  for (auto& job : jobs) {
    const DigestJob* computed = job->job();
    EXPECT_EQ(Probe::of(computed).computed, 1);
    in_lanes += Probe::of(computed).lane_size > 1 ? 1 : 0;
    job.reset();
    EXPECT_TRUE(destroyed(computed));
  }
  EXPECT_GT(in_lanes, kJobs / 2);
}

// A job withdrawn while listed is never computed; one that a running lane
// holds lives until that lane lets go of it.
TEST_F(LaneBoard, DroppedJobsAreWithdrawnOrOutliveTheirLane) {
  configure_lanes_for_testing(4, 1);
  auto jobs = listed_jobs(3, 20);
  const DigestJob* withdrawn = jobs[2]->job();
  const DigestJob* held = jobs[1]->job();
  jobs[2].reset();
  EXPECT_TRUE(destroyed(withdrawn));
  Probe::Gate gate;
  Probe::gate = &gate;
  std::thread lane([&] { static_cast<void>(jobs[0]->compute()); });
  gate.wait_until_entered();
  jobs[1].reset();  // taken by the running lane: its task ends first
  EXPECT_FALSE(destroyed(held));
  gate.release();
  lane.join();
  Probe::gate = nullptr;
  EXPECT_TRUE(destroyed(held));
  EXPECT_EQ(Probe::of(jobs[0]->job()).lane_size, 2U);
  EXPECT_EQ(Probe::of(withdrawn).computed, 0);
  jobs[0].reset();
}

// A thread whose job another thread's running lane holds returns at once,
// with no digest, computing nothing and taking none of the listed jobs; its
// completion's waiter goes to the lane's own job when the lane ends, and
// the digest is then there. Asked once that lane has ended, there is
// nothing to wait for. The environment's end changes none of it, except
// that its jobs are then dropped.
TEST_F(LaneBoard, AJobInARunningLaneIsWaitedForByItsCompletionNotByItsThread) {
  for (const bool ends : {false, true}) {
    Probe::records.clear();
    configure_lanes_for_testing(2, 1);
    const StopFlag ending = StopFlag::make();
    std::optional<QueuedDigest> leader_job = queued(10, ending);
    std::optional<QueuedDigest> own = queued(10, ending);
    auto listed = listed_jobs(2, 10);
    Probe::Gate gate;
    Probe::gate = &gate;
    std::thread leader([&] { EXPECT_EQ(leader_job->compute() != nullptr, !ends); });  // and own
    gate.wait_until_entered();
    if (ends) {
      ending.raise();
    }
    EXPECT_EQ(own->compute(), nullptr);  // on this thread: it would hang here if it waited
    EXPECT_TRUE(own->elsewhere());
    EXPECT_EQ(listed_jobs_for_testing(), 2U);
    int waiter = 0;
    EXPECT_TRUE(own->wait_for_lane(&waiter));
    EXPECT_EQ(leader_job->take_waiters().count, 0U);  // not before the lane ends
    gate.release();
    leader.join();
    Probe::gate = nullptr;
    const LaneWaiters waiters = leader_job->take_waiters();
    ASSERT_EQ(waiters.count, 1U);
    EXPECT_EQ(waiters.list[0], &waiter);
    EXPECT_EQ(leader_job->take_waiters().count, 0U);
    EXPECT_EQ(own->take_waiters().count, 0U);
    EXPECT_EQ(own->compute() != nullptr, !ends);
    EXPECT_FALSE(own->wait_for_lane(&waiter));
    EXPECT_EQ(Probe::of(own->job()).computed, ends ? 0 : 1);
    EXPECT_EQ(Probe::of(own->job()).lane_size, 2U);
    for (auto& job : listed) {
      EXPECT_EQ(Probe::of(job->job()).computed, 0);
      job.reset();
    }
    own.reset();
    leader_job.reset();
  }
}

// The lane's size, when the first listed job's thread takes it, by what
// waits and what the pool has free: none where idle threads would start the
// others anyway, as many as the queue's depth pays for, partners of its cost
// and its environment only.
TEST_F(LaneBoard, ALaneIsSizedByTheQueueAndThePoolsIdleThreads) {
  const StopFlag other_environment = StopFlag::make();
  const struct {
    std::size_t pool;
    std::vector<std::uint32_t> costs;    // the listed jobs, the first one computed
    std::size_t other_environment_from;  // jobs from here on are of another environment
    std::size_t lane;
    std::size_t most = 4;  // the lanes configured
  } cases[] = {
      {1, {10}, 9, 1},
      {1, {10, 10}, 9, 2},
      {1, {10, 10, 10}, 9, 3},
      {1, {10, 10, 10, 10}, 9, 4},
      {1, {10, 10, 10, 10, 10, 10}, 9, 4},
      {2, {10, 10}, 9, 1},
      {2, {10, 10, 10, 10}, 9, 3},
      {4, {10, 10, 10, 10}, 9, 1},
      {1, {10, 12, 10}, 9, 2},
      {1, {10, 4, 4, 4, 4}, 9, 1},
      {1, {10, 10}, 1, 1},
      {1, {10, 10, 10, 10, 10, 10, 10, 10}, 9, 6, 6},
  };
  for (const auto& c : cases) {
    Probe::records.clear();
    configure_lanes_for_testing(c.most, c.pool);
    std::vector<std::optional<QueuedDigest>> jobs;
    for (std::size_t i = 0; i < c.costs.size(); ++i) {
      jobs.emplace_back(
          queued(c.costs[i], i >= c.other_environment_from ? other_environment : StopFlag()));
    }
    ASSERT_NE(jobs[0]->compute(), nullptr);
    EXPECT_EQ(Probe::of(jobs[0]->job()).lane_size, c.lane)
        << "pool " << c.pool << ", " << c.costs.size() << " listed";
    jobs.clear();
    EXPECT_EQ(listed_jobs_for_testing(), 0U);
  }
}

// The rule goes by the lane times measured on this machine once it has them:
// on a pool of two with four listed, three lanes where they take 19
// sixteenths of a lone digest's time or less (as measured where the
// implementations were tuned), four where three gain nothing here.
TEST_F(LaneBoard, ALaneIsSizedByTheLaneTimesMeasuredHere) {
  for (const std::size_t lane : {3U, 4U}) {
    Probe::records.clear();
    configure_lanes_for_testing(4, 2);
    if (lane == 4) {
      measure_lane_time_for_testing(3, 48);
    }
    auto jobs = listed_jobs(4, 10);
    ASSERT_NE(jobs[0]->compute(), nullptr);
    EXPECT_EQ(Probe::of(jobs[0]->job()).lane_size, lane);
    jobs.clear();
  }
}

// A busy pool thread is free only when its lane ends: two listed jobs on a
// pool of two form a lane while the other thread computes, none while it is
// idle (the case above).
TEST_F(LaneBoard, AThreadBusyWithALaneCountsAsFreeWhenItEnds) {
  configure_lanes_for_testing(4, 2);
  std::optional<QueuedDigest> running = queued(10);
  Probe::Gate gate;
  Probe::gate = &gate;
  std::thread busy([&] { EXPECT_NE(running->compute(), nullptr); });
  gate.wait_until_entered();
  auto jobs = listed_jobs(2, 10);
  std::thread second([&] { EXPECT_NE(jobs[0]->compute(), nullptr); });
  gate.wait_until_entered(2);
  gate.release();
  busy.join();
  second.join();
  Probe::gate = nullptr;
  EXPECT_EQ(Probe::of(running->job()).lane_size, 1U);
  EXPECT_EQ(Probe::of(jobs[0]->job()).lane_size, 2U);
  jobs.clear();
  running.reset();
}

// A lane that started alone, before the rest of a burst was queued, is asked
// to grow by the jobs listed while it runs its first stretch where the rule
// would now give it partners, and then runs once more with them; not for
// jobs of another cost, nor where the lead's cost runs in one stretch.
TEST_F(LaneBoard, ALaneStartedAheadOfABurstBeginsAgainWithItsPartners) {
  const struct {
    std::uint32_t lead_cost;
    std::uint32_t burst_cost;
    std::size_t lane;
    int stops;
  } cases[] = {
      {10, 10, 4, 1},
      {10, 12, 1, 0},
      {4, 4, 1, 0},
  };
  for (const auto& c : cases) {
    Probe::records.clear();
    configure_lanes_for_testing(4, 1);
    std::optional<QueuedDigest> lead = queued(c.lead_cost);
    Probe::Gate gate;
    Probe::gate = &gate;
    std::thread pool_thread([&] { EXPECT_NE(lead->compute(), nullptr); });
    gate.wait_until_entered();
    auto burst = listed_jobs(3, c.burst_cost);
    gate.release();
    pool_thread.join();
    Probe::gate = nullptr;
    EXPECT_EQ(Probe::of(lead->job()).lane_size, c.lane) << "lead cost " << c.lead_cost;
    EXPECT_EQ(Probe::of(lead->job()).stopped_to_grow, c.stops) << "lead cost " << c.lead_cost;
    EXPECT_EQ(Probe::of(lead->job()).computed, 1);
    EXPECT_EQ(listed_jobs_for_testing(), 3 - (c.lane - 1));
    burst.clear();
    lead.reset();
  }
}

// A job that an environment's end stops, or one that its call's cancel
// stops: `stop` raises the one or the other.
struct Stoppable {
  Stoppable(bool by_environment, std::uint32_t cost)
      : environment(by_environment), ending(StopFlag::make()) {
    job.emplace(QueuedDigest(
        SecretBytes(), password::SaltBytes{}, password::CheckedCost::check(cost).value(),
        environment ? napi::EnvironmentProbe::make(ending) : napi::EnvironmentProbe()));
  }
  void stop() {
    if (environment) {
      ending.raise();
    } else {
      raise_stop(job->cancelled());
    }
  }
  bool environment;
  StopFlag ending;
  std::optional<QueuedDigest> job;
};

// Jobs whose environment ended, or whose call was cancelled, leave the
// board: a lane started afterwards takes none of them, and their own
// threads (a work that still runs) get no digest and compute nothing.
TEST_F(LaneBoard, StoppedJobsAreWithdrawnAndNeverTaken) {
  for (const bool environment : {true, false}) {
    Probe::records.clear();
    configure_lanes_for_testing(4, 1);
    std::optional<QueuedDigest> survivor = queued(8);
    std::vector<Stoppable> stopped;
    for (int i = 0; i < 3; ++i) {
      stopped.emplace_back(environment, 8);
    }
    std::optional<QueuedDigest> partner = queued(8);
    for (Stoppable& job : stopped) {
      job.stop();
    }
    ASSERT_NE(survivor->compute(), nullptr);
    EXPECT_EQ(Probe::of(survivor->job()).lane_size, 2U);
    EXPECT_EQ(Probe::of(partner->job()).computed, 1);
    for (Stoppable& job : stopped) {
      if (environment) {
        EXPECT_EQ(job.job->compute(), nullptr);  // (a cancelled call's own work never runs)
      }
      EXPECT_EQ(Probe::of(job.job->job()).computed, 0);
      const DigestJob* freed_job = job.job->job();
      job.job.reset();
      EXPECT_TRUE(destroyed(freed_job));
    }
    survivor.reset();
    partner.reset();
  }
}

// A lane that holds a job whose stop is raised meanwhile drops it and gives
// the others their digests. A lane holds the jobs of one environment only,
// so the end of that environment drops them all.
TEST_F(LaneBoard, ALaneDropsAJobStoppedWhileItRuns) {
  for (const bool environment : {true, false}) {
    Probe::records.clear();
    configure_lanes_for_testing(4, 1);
    Stoppable stopped(environment, 9);
    const StopFlag shared = environment ? stopped.ending : StopFlag();
    std::optional<QueuedDigest> first = queued(9, shared);
    std::optional<QueuedDigest> last = queued(9, shared);
    Probe::Gate gate;
    Probe::gate = &gate;
    std::thread lane([&] { EXPECT_EQ(first->compute() != nullptr, !environment); });
    gate.wait_until_entered();
    stopped.stop();
    gate.release();
    lane.join();
    Probe::gate = nullptr;
    const int kept = environment ? 0 : 1;
    EXPECT_EQ(Probe::of(first->job()).lane_size, 3U);
    EXPECT_EQ(Probe::of(first->job()).computed, kept);
    EXPECT_EQ(Probe::of(stopped.job->job()).computed, 0);
    EXPECT_EQ(Probe::of(last->job()).computed, kept);
    EXPECT_EQ(last->compute() != nullptr, !environment);  // already done: computed once
    EXPECT_EQ(Probe::of(last->job()).computed, kept);
    const DigestJob* dropped = stopped.job->job();
    stopped.job.reset();
    EXPECT_TRUE(destroyed(dropped));
    first.reset();
    last.reset();
  }
}

// An environment's end called off (its flag lowered) after a lane dropped
// its jobs: a job asked for again is computed by its own thread's next
// compute(), alone; one whose call was cancelled stays dropped.
TEST_F(LaneBoard, AJobGivenUpForAnEndCalledOffIsComputedWhenAskedAgain) {
  for (const bool environment : {true, false}) {
    SCOPED_TRACE(environment ? "environment" : "cancel");
    Probe::records.clear();
    configure_lanes_for_testing(4, 1);
    Stoppable stopped(environment, 9);
    std::optional<QueuedDigest> partner = queued(9, environment ? stopped.ending : StopFlag());
    Probe::Gate gate;
    Probe::gate = &gate;
    std::thread lane([&] { EXPECT_EQ(stopped.job->compute(), nullptr); });
    gate.wait_until_entered();
    stopped.stop();
    gate.release();
    lane.join();
    Probe::gate = nullptr;
    stopped.ending.lower();
    EXPECT_EQ(stopped.job->compute(), nullptr);  // dropped until asked for again
    stopped.job->compute_again();
    const password::HashDigest* digest = stopped.job->compute();
    EXPECT_EQ(digest != nullptr, environment);
    EXPECT_EQ(Probe::of(stopped.job->job()).computed, environment ? 1 : 0);
    if (environment) {
      EXPECT_EQ(Probe::of(stopped.job->job()).lane_size, 1U);
    }
    stopped.job.reset();
    partner.reset();
  }
}

// UV_THREADPOOL_SIZE as libuv reads it: atoi, then 0 -> 1 and at most 1024
// (a negative count wraps to a huge unsigned one); 4 when unset.
TEST(PoolThreads, AreReadAsLibuvReadsThem) {
  const struct {
    const char* text;
    std::size_t threads;
  } cases[] = {
      {nullptr, 4},   {"4", 4},       {" 4", 4},
      {"+4", 4},      {"\t\n 8", 8},  {"4x", 4},
      {" +16 a", 16}, {"2000", 1024}, {"1024", 1024},
      {"1023", 1023}, {"0", 1},       {"", 1},
      {"abc", 1},     {"+-4", 1},     {"- 4", 1},
      {"-0", 1},      {"-3", 1024},   {"99999999999999999999", 1024},
      {"0x10", 1},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(pool_threads_for(item.text), item.threads)
        << (item.text == nullptr ? "unset" : item.text);
  }
}

}  // namespace

// Like the real lane, it drops the jobs no longer wanted when it goes on
// (here: once the gate lets it).
// And like it after its first stretch (here: once the gate lets it), it
// stops, computing nothing, where it was asked to grow meanwhile.
LaneOutcome compute_lane(std::span<DigestJob* const> jobs, LaneProgress& progress) noexcept {
  if (Probe::Gate* gate = Probe::gate.load()) {
    gate->wait();
  }
  const std::scoped_lock lock(Probe::mutex);
  if (progress.grow.load()) {
    progress.stopped_to_grow = true;
    ++Probe::records[jobs.front()].stopped_to_grow;
    return {};
  }
  LaneOutcome computed;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    DigestJob* job = jobs[i];
    Probe::Record& record = Probe::records[job];
    record.lane_size = jobs.size();
    if (!job->wanted()) {
      continue;
    }
    ++record.computed;
    job->digest[0] = static_cast<std::uint8_t>(record.computed);
    job->digest[1] = static_cast<std::uint8_t>(jobs.size());
    computed.set(i);
  }
  return computed;
}

}  // namespace bcrypt_native::lanes
