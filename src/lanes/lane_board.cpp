#include "lanes/lane_board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/lock.h"
#include "common/platform.h"
#include "common/secure_wipe.h"
#include "password/blowfish_implementation.h"
#include "password/digest_lanes.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::lanes {
namespace {

constexpr bool is_atoi_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Read where process.env writes, so that a program can set it before its
// first call.
std::size_t lanes_from_environment() noexcept {
  std::array<char, 4> buffer{};
  const char* text = os_environment_variable("BCRYPT_NATIVE_LANES", buffer);
  const bool off = text != nullptr && std::string_view(text) == "1";
  return off ? 1 : password::kMaxLanes;
}

// libuv reads UV_THREADPOOL_SIZE with the C runtime's getenv when its pool
// starts; so does this.
std::size_t pool_threads_from_environment() noexcept {
  return pool_threads_for(std::getenv("UV_THREADPOOL_SIZE"));
}

}  // namespace

inline std::uint64_t rounds_of(password::CheckedCost cost) noexcept {
  return std::uint64_t{1} << cost.value();
}

// How long lanes of each size take on this machine, as measured on the lanes
// the board ran, against the implementation's own figures (its
// lane_sixteenths, measured where it was tuned): lanes gain less on a core
// whose execution units other work shares, and the rule should know.
// Guarded by the board's lock.
class LaneTimes {
 public:
  // A lane of `size` digests ran `rounds` rounds in `elapsed`, none dropped.
  // Lanes shorter than kFewestRounds say more about the lane's setup than
  // about its rounds and are not counted.
  void record(std::size_t size, std::uint64_t rounds, std::chrono::nanoseconds elapsed) noexcept {
    if (!measuring_ || rounds < kFewestRounds) {
      return;
    }
    const double per_round = static_cast<double>(elapsed.count()) / static_cast<double>(rounds);
    double& average = per_round_[size];
    average = samples_[size] == 0 ? per_round : average + (per_round - average) / kWeight;
    samples_[size] = std::min(samples_[size] + 1, kEnough);
  }

  // Entry `size` of the lane sixteenths the rule uses: the measured ratio of
  // that size to a lone digest once both have kEnough samples, between one
  // lone digest's time and `size` of them; until then the implementation's.
  [[nodiscard]] std::uint64_t sixteenths(std::size_t size) const noexcept {
    if (samples_[size] < kEnough || samples_[1] < kEnough) {
      return password::active_blowfish().lane_sixteenths[size];
    }
    const double ratio = 16 * per_round_[size] / per_round_[1];
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::lround(ratio)), 16, 16 * size);
  }

  // Tests only: no measuring (their lanes take no time), or the measured
  // times forgotten and measuring again.
  void reset(bool measuring) noexcept {
    *this = LaneTimes{};
    measuring_ = measuring;
  }

 private:
  static constexpr std::uint64_t kFewestRounds = 256;  // cost 8
  static constexpr std::uint32_t kEnough = 4;
  static constexpr double kWeight = 8;  // a new lane moves the average by an eighth
  std::array<double, password::kMaxLanes + 1> per_round_{};
  std::array<std::uint32_t, password::kMaxLanes + 1> samples_{};
  bool measuring_ = true;
};

class LaneBoard {
 public:
  static LaneBoard& instance() noexcept {
    static LaneBoard board;
    return board;
  }

  void configure(std::size_t lanes, std::size_t pool_threads) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    set_configuration(lanes, pool_threads);
    times_.reset(false);
  }

  void measure_lane_time(std::size_t size, std::uint64_t sixteenths) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    times_.reset(true);
    constexpr std::uint64_t kRounds = 1024;
    constexpr std::chrono::nanoseconds kLoneRound{100};
    for (int i = 0; i < 4; ++i) {
      times_.record(1, kRounds, kRounds * kLoneRound);
      times_.record(size, kRounds, kRounds * kLoneRound * sixteenths / 16);
    }
  }

  std::size_t listed() noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    withdraw_unwanted();
    return listed_count_;
  }

  void list(DigestJob& job) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    if (!configured_) {
      set_configuration(lanes_from_environment(), pool_threads_from_environment());
    }
    if (lanes_ <= 1 || !job.wanted()) {
      return;  // stays kNew: computed alone by its own task, if at all
    }
    job.previous_ = tail_;
    (tail_ != nullptr ? tail_->next_ : head_) = &job;
    tail_ = &job;
    ++listed_count_;
    job.state_ = DigestJob::State::kListed;
    offer_to_running_lanes(job);
  }

  // Whether the job's digest was computed, here or in another lane that
  // has ended; a job in a lane that still runs is marked elsewhere_.
  bool compute(DigestJob& job) noexcept {
    UniqueLock<Mutex> lock(mutex_);
    if (job.wanted() &&
        (job.state_ == DigestJob::State::kNew || job.state_ == DigestJob::State::kListed)) {
      Batch batch;
      take(job, batch);
      withdraw_unwanted();
      partners(job, batch);
      batch.may_grow =
          batch.count < lanes_ && rounds_of(job.cost) > password::DigestLaneRun::kRoundsPerStretch;
      run(lock, batch);
    } else if (job.state_ == DigestJob::State::kTaken) {
      job.elsewhere_ = true;
    }
    return job.state_ == DigestJob::State::kDone;
  }

  bool elsewhere(const DigestJob& job) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    return job.elsewhere_;
  }

  bool wait_for_lane(DigestJob& job, void* waiter) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    if (job.state_ != DigestJob::State::kTaken) {
      return false;
    }
    job.waiter_ = waiter;
    return true;
  }

  LaneWaiters take_waiters(DigestJob& job) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    LaneWaiters waiters;
    waiters.count = std::exchange(job.waiter_count_, 0);
    std::copy_n(job.waiters_.begin(), waiters.count, waiters.list.begin());
    return waiters;
  }

  void compute_again(DigestJob& job) noexcept {
    const ScopedLock<Mutex> lock(mutex_);
    if (job.state_ == DigestJob::State::kDropped && job.wanted()) {
      job.state_ = DigestJob::State::kNew;
      job.elsewhere_ = false;
    }
  }

  void drop(DigestJob& job) noexcept {
    {
      const ScopedLock<Mutex> lock(mutex_);
      if (job.state_ == DigestJob::State::kListed) {
        unlink(job);
        job.state_ = DigestJob::State::kDone;
      }
    }
    release(job);
  }

 private:
  // A lane: its jobs, the first one its own thread's, and, while it runs,
  // its place in the list of running lanes.
  struct Batch {
    std::array<DigestJob*, password::kMaxLanes> jobs{};
    std::size_t count = 0;
    LaneProgress progress;
    Batch* next_running = nullptr;
    bool may_grow = false;  // it has room and has not begun again yet
    bool running = false;   // in the list of running lanes
  };

  // The jobs the rule looks at: the oldest listed ones, this many at most
  // (a queue deeper than this gains from a lane anyway).
  static constexpr std::size_t kLookAhead = 32;

  // When the queue's jobs would finish, in lane_time units from now: each
  // goes to the pool thread that is free first, as the pool hands out its
  // queue. Only the kLookAhead + 1 threads free first matter.
  class Schedule {
   public:
    // This thread, free at `self`; `idle` others free now; the running
    // lanes' threads when those end, but for `own`, this thread's lane.
    Schedule(const LaneBoard& board, std::uint64_t self, std::size_t idle, const Batch* running,
             const Batch* own) noexcept {
      add(self);
      for (std::size_t i = 0; i < idle && count_ < free_.size(); ++i) {
        add(0);
      }
      for (const Batch* lane = running; lane != nullptr; lane = lane->next_running) {
        if (lane != own) {
          add(board.lane_time(lane->progress.rounds_left.load(std::memory_order_relaxed),
                              lane->count));
        }
      }
    }
    // The job's finish, on the thread free first.
    std::uint64_t place(std::uint64_t time) noexcept {
      std::uint64_t* first = std::min_element(free_.begin(), free_.begin() + count_);
      *first += time;
      return *first;
    }

   private:
    // Keeps the threads free first: a later one replaces the latest kept.
    void add(std::uint64_t at) noexcept {
      if (count_ < free_.size()) {
        free_[count_++] = at;
        return;
      }
      std::uint64_t* latest = std::max_element(free_.begin(), free_.end());
      *latest = std::min(*latest, at);
    }
    std::array<std::uint64_t, kLookAhead + 1> free_{};
    std::size_t count_ = 0;
  };

  // How the queue's first jobs fare: the latest finish and the sum of all.
  struct Outcome {
    std::uint64_t latest = 0;
    std::uint64_t total = 0;
    [[nodiscard]] bool pays_against(const Outcome& alone) const noexcept {
      return latest <= alone.latest && total < alone.total;
    }
    [[nodiscard]] bool better_than(const Outcome& other) const noexcept {
      return latest < other.latest || (latest == other.latest && total < other.total);
    }
  };

  // The rule that sizes a lane. A lane of k digests takes this thread for
  // longer than one digest (lane_time, as measured here) and ends all k together, so it
  // makes its first job's result later and pays only where, without it, the
  // other k - 1 would wait for pool threads: where more of the cost are
  // queued than threads come free for them before this one could finish
  // them. So the board plays out the pool's queue both ways, from what it
  // knows: this thread and the idle ones are free now, each running lane's
  // thread when its rounds left are done, and the listed jobs (of every cost
  // and environment) go in order to whichever thread is free first, as the
  // pool hands out its tasks. A lane of k forms only where, over the queue's
  // first jobs, it makes the latest result no later and, at that, the
  // results sooner in sum; of the sizes that do, the one with the earliest
  // latest result, then the least sum. So a lone job, or a few while
  // threads are idle, run alone; a burst that would queue behind busy
  // threads forms lanes of the size the queue's depth pays for; a saturated
  // pool forms full ones. Partners are the oldest listed jobs of the cost
  // and of the job's environment (their completions are resumed on its
  // JavaScript thread, see take_waiters). Work the board does not see (a
  // pool thread running other tasks) counts as idle, which only errs
  // towards smaller lanes. Called with `job` in `batch`, which receives the
  // partners.
  void partners(const DigestJob& job, Batch& batch) noexcept {
    const Queue queue = queue_for(job, batch.count);
    const std::size_t size = best_size(job, batch, queue);
    for (std::size_t i = 0; i < queue.seen && batch.count < size; ++i) {
      if (queue.matches[i]) {
        take(*queue.jobs[i], batch);
      }
    }
  }

  // The oldest listed jobs the rule looks at, and which of them may join a
  // lane of `job` that holds `have`: those of its cost and environment, as
  // many as fit.
  struct Queue {
    std::array<DigestJob*, kLookAhead> jobs{};
    std::array<bool, kLookAhead> matches{};
    std::size_t seen = 0;
    std::size_t candidates = 0;
  };

  [[nodiscard]] Queue queue_for(const DigestJob& job, std::size_t have) const noexcept {
    Queue queue;
    for (DigestJob* listed = head_; listed != nullptr && queue.seen < kLookAhead;
         listed = listed->next_) {
      if (!listed->wanted()) {
        continue;  // raised since withdraw_unwanted() looked: never computed
      }
      const bool match = joins(job, *listed) && queue.candidates + have < lanes_;
      queue.candidates += match ? 1 : 0;
      queue.matches[queue.seen] = match;
      queue.jobs[queue.seen++] = listed;
    }
    return queue;
  }

  // Whether `partner` may share a lane with `lead`: of its cost and its
  // environment.
  static bool joins(const DigestJob& lead, const DigestJob& partner) noexcept {
    return partner.cost.value() == lead.cost.value() && partner.ending.same_as(lead.ending);
  }

  // The size the rule picks for the lane of `job`, `batch`, which holds the
  // jobs already taken and, when it runs, is this thread's.
  [[nodiscard]] std::size_t best_size(const DigestJob& job, const Batch& batch,
                                      const Queue& queue) const noexcept {
    const std::size_t have = batch.count;
    const std::span<DigestJob* const> listed(queue.jobs.data(), queue.seen);
    const Outcome alone = play_out(job, have, have, listed, queue.matches, batch);
    std::size_t best_size = have;
    Outcome best = alone;
    for (std::size_t size = have + 1; size <= queue.candidates + have; ++size) {
      const Outcome outcome = play_out(job, have, size, listed, queue.matches, batch);
      if (outcome.pays_against(alone) && (best_size == have || outcome.better_than(best))) {
        best = outcome;
        best_size = size;
      }
    }
    return best_size;
  }

  // The queue's first jobs with `job`'s lane of `have` and its first
  // size - have matches in one lane on this thread (`own`'s, if it runs).
  [[nodiscard]] Outcome play_out(const DigestJob& job, std::size_t have, std::size_t size,
                                 std::span<DigestJob* const> queue,
                                 const std::array<bool, kLookAhead>& matches,
                                 const Batch& own) const noexcept {
    const std::uint64_t lane_end = lane_time(rounds_of(job.cost), size);
    const std::size_t others = pool_threads_ - 1;
    const std::size_t busy = running_count_ - (own.running ? 1 : 0);
    const std::size_t idle = others > busy ? others - busy : 0;
    Schedule schedule(*this, lane_end, idle, running_, &own);
    Outcome outcome{lane_end, lane_end * size};
    std::size_t partners_left = size - have;
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (matches[i] && partners_left > 0) {
        --partners_left;
        continue;
      }
      const std::uint64_t end = schedule.place(lane_time(rounds_of(queue[i]->cost), 1));
      outcome.latest = std::max(outcome.latest, end);
      outcome.total += end;
    }
    return outcome;
  }

  // A job just listed, offered to the running lanes of its cost and
  // environment that may still grow: one is asked to begin again where the
  // rule, played out now, would make it larger (see LaneProgress).
  void offer_to_running_lanes(const DigestJob& partner) noexcept {
    for (Batch* lane = running_; lane != nullptr; lane = lane->next_running) {
      const DigestJob& lead = *lane->jobs.front();
      if (!lane->may_grow || lane->progress.grow.load(std::memory_order_relaxed) ||
          !joins(lead, partner)) {
        continue;
      }
      if (lane->progress.rounds_left.load(std::memory_order_relaxed) != rounds_of(lead.cost)) {
        lane->may_grow = false;  // past its first stretch
        continue;
      }
      if (best_size(lead, *lane, queue_for(lead, lane->count)) > lane->count) {
        lane->progress.grow.store(true, std::memory_order_release);
      }
    }
  }

  // The time of a lane of `size` digests with `rounds` of their 2^cost rounds
  // left, in sixteenths of one such round of a lone digest.
  [[nodiscard]] std::uint64_t lane_time(std::uint64_t rounds, std::size_t size) const noexcept {
    return rounds * times_.sixteenths(size);
  }

  void set_configuration(std::size_t lanes, std::size_t pool_threads) noexcept {
    lanes_ = std::clamp<std::size_t>(lanes, 1, password::active_blowfish().most_lanes);
    pool_threads_ = std::max<std::size_t>(pool_threads, 1);
    configured_ = true;
  }

  void unlink(DigestJob& job) noexcept {
    (job.previous_ != nullptr ? job.previous_->next_ : head_) = job.next_;
    (job.next_ != nullptr ? job.next_->previous_ : tail_) = job.previous_;
    job.previous_ = job.next_ = nullptr;
    --listed_count_;
  }

  // Into the batch, with a share for the lane.
  void take(DigestJob& job, Batch& batch) noexcept {
    if (job.state_ == DigestJob::State::kListed) {
      unlink(job);
    }
    job.state_ = DigestJob::State::kTaken;
    job.shares_.fetch_add(1, std::memory_order_relaxed);
    batch.jobs[batch.count++] = &job;
  }

  void withdraw(DigestJob& job) noexcept {
    unlink(job);
    job.state_ = DigestJob::State::kDropped;
  }

  // Every listed job whose stop flag is raised leaves the board, the first
  // time the board is looked at after a flag was raised: so no count of
  // listed jobs includes one, and no thread takes one. (One raised since
  // is dropped by the lane that takes it, at its first stretch.)
  void withdraw_unwanted() noexcept {
    const std::uint32_t raised = stop_flags_raised();
    if (raised == withdrawn_at_) {
      return;
    }
    withdrawn_at_ = raised;
    for (DigestJob* job = head_; job != nullptr;) {
      DigestJob* next = job->next_;
      if (!job->wanted()) {
        withdraw(*job);
      }
      job = next;
    }
  }

  // Computes the batch without the lock; where the lane stopped to grow,
  // with the partners the rule now picks, once more. Then marks each job
  // done or dropped and hands the waiters of the others to the first job,
  // this thread's own.
  void run(UniqueLock<Mutex>& lock, Batch& batch) noexcept {
    LaneOutcome computed = run_once(lock, batch);
    if (batch.progress.stopped_to_grow) {
      batch.may_grow = false;
      withdraw_unwanted();
      partners(*batch.jobs.front(), batch);
      computed = run_once(lock, batch);
    }
    const std::span<DigestJob* const> jobs(batch.jobs.data(), batch.count);
    DigestJob& own = *jobs.front();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i]->state_ = computed.test(i) ? DigestJob::State::kDone : DigestJob::State::kDropped;
      if (void* waiter = std::exchange(jobs[i]->waiter_, nullptr); waiter != nullptr) {
        own.waiters_[own.waiter_count_++] = waiter;
      }
    }
    for (DigestJob* job : jobs) {
      release(*job);
    }
  }

  // The lane's computation, listed as running meanwhile.
  LaneOutcome run_once(UniqueLock<Mutex>& lock, Batch& batch) noexcept {
    const std::span<DigestJob* const> jobs(batch.jobs.data(), batch.count);
    batch.progress.rounds_left.store(rounds_of(jobs.front()->cost), std::memory_order_relaxed);
    batch.progress.grow.store(false, std::memory_order_relaxed);
    batch.progress.stopped_to_grow = false;
    batch.next_running = running_;
    running_ = &batch;
    ++running_count_;
    batch.running = true;
    lock.unlock();
    const auto start = SteadyClock::now();
    const LaneOutcome computed = compute_lane(jobs, batch.progress);
    const auto elapsed = SteadyClock::now() - start;
    lock.lock();
    if (!batch.progress.stopped_to_grow && computed.count() == jobs.size()) {
      times_.record(jobs.size(), rounds_of(jobs.front()->cost), elapsed);
    }
    Batch** link = &running_;
    while (*link != &batch) {
      link = &(*link)->next_running;
    }
    *link = batch.next_running;
    --running_count_;
    batch.running = false;
    return computed;
  }

  static void release(DigestJob& job) noexcept {
    if (job.shares_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Destroy<DigestJob>{}(&job);
    }
  }

  Mutex mutex_;
  DigestJob* head_ = nullptr;  // the listed jobs, oldest first
  DigestJob* tail_ = nullptr;
  std::size_t listed_count_ = 0;
  Batch* running_ = nullptr;  // the lanes being computed
  std::size_t running_count_ = 0;
  std::size_t lanes_ = 1;
  std::size_t pool_threads_ = 4;
  std::uint32_t withdrawn_at_ = 0;  // stop_flags_raised() when last withdrawn
  bool configured_ = false;         // by the first job, or by a test before it
  LaneTimes times_;
};

DigestJob::DigestJob(SecretBytes password_bytes, const password::SaltBytes& salt_bytes,
                     password::CheckedCost digest_cost, napi::EnvironmentProbe environment) noexcept
    : password(std::move(password_bytes)),
      salt(salt_bytes),
      cost(digest_cost),
      ending(environment.ending()),
      probe(std::move(environment)) {}

DigestJob::~DigestJob() { secure_wipe(digest); }

QueuedDigest::QueuedDigest(SecretBytes password, const password::SaltBytes& salt,
                           password::CheckedCost cost, napi::EnvironmentProbe environment) noexcept
    : job_(make_owned<DigestJob>(std::move(password), salt, cost, std::move(environment))
               .release()) {
  LaneBoard::instance().list(*job_);
}

QueuedDigest& QueuedDigest::operator=(QueuedDigest&& other) noexcept {
  if (this != &other) {
    reset();
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

password::HashDigest* QueuedDigest::compute() const noexcept {
  return LaneBoard::instance().compute(*job_) ? &job_->digest : nullptr;
}

bool QueuedDigest::elsewhere() const noexcept { return LaneBoard::instance().elsewhere(*job_); }

bool QueuedDigest::wait_for_lane(void* waiter) const noexcept {
  return LaneBoard::instance().wait_for_lane(*job_, waiter);
}

LaneWaiters QueuedDigest::take_waiters() const noexcept {
  return LaneBoard::instance().take_waiters(*job_);
}

void QueuedDigest::compute_again() const noexcept { LaneBoard::instance().compute_again(*job_); }

void QueuedDigest::reset() noexcept {
  if (job_ != nullptr) {
    LaneBoard::instance().drop(*std::exchange(job_, nullptr));
  }
}

std::size_t pool_threads_for(const char* text) noexcept {
  constexpr std::size_t kUnset = 4;
  constexpr std::size_t kMost = 1024;
  if (text == nullptr) {
    return kUnset;
  }
  while (is_atoi_space(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') {
    ++text;
  }
  std::size_t value = 0;
  for (; is_digit(*text); ++text) {
    value = std::min(value * 10 + static_cast<std::size_t>(*text - '0'), kMost + 1);
  }
  // libuv keeps atoi's int in an unsigned one: a negative count is huge.
  if (negative && value != 0) {
    return kMost;
  }
  return std::clamp<std::size_t>(value, 1, kMost);
}

void configure_lanes_for_testing(std::size_t lanes, std::size_t pool_threads) noexcept {
  LaneBoard::instance().configure(lanes, pool_threads);
}

void measure_lane_time_for_testing(std::size_t size, std::uint64_t sixteenths) noexcept {
  LaneBoard::instance().measure_lane_time(size, sixteenths);
}

std::size_t listed_jobs_for_testing() noexcept { return LaneBoard::instance().listed(); }

}  // namespace bcrypt_native::lanes
