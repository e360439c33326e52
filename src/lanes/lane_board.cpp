#include "lanes/lane_board.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "common/platform.h"
#include "common/secure_wipe.h"
#include "password/eks_lanes.h"

namespace bcrypt_native::lanes {
namespace {

// One list of jobs for each cost that a job can have.
inline constexpr std::size_t kCosts = password::kMaxCost - password::kMinCost + 1;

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

class LaneBoard {
 public:
  static LaneBoard& instance() noexcept {
    static LaneBoard board;
    return board;
  }

  void configure(std::size_t lanes, std::size_t pool_threads) noexcept {
    const std::scoped_lock lock(mutex_);
    set_configuration(lanes, pool_threads);
  }

  std::size_t listed() noexcept {
    const std::scoped_lock lock(mutex_);
    withdraw_unwanted();
    std::size_t count = 0;
    for (const List& list : lists_) {
      count += list.count;
    }
    return count;
  }

  void list(DigestJob& job) noexcept {
    const std::scoped_lock lock(mutex_);
    if (!configured_) {
      set_configuration(lanes_from_environment(), pool_threads_from_environment());
    }
    if (lanes_ <= 1 || !job.wanted()) {
      return;  // stays kNew: computed alone by its own task, if at all
    }
    List& list = list_of(job);
    job.previous_ = list.tail;
    (list.tail != nullptr ? list.tail->next_ : list.head) = &job;
    list.tail = &job;
    ++list.count;
    job.state_ = DigestJob::State::kListed;
    announce_change();
  }

  // Whether the job's digest was computed, here or in another lane.
  bool compute(DigestJob& job) noexcept {
    std::unique_lock lock(mutex_);
    ++busy_;
    if (job.wanted() &&
        (job.state_ == DigestJob::State::kNew || job.state_ == DigestJob::State::kListed)) {
      Batch batch;
      take(job, batch);
      take_listed(list_of(job), lanes_ - 1, batch);
      run(lock, batch);
    }
    // In another thread's lane: help until it is done there, or is no longer
    // wanted (that lane then drops it; no one here needs its digest).
    while (job.state_ == DigestJob::State::kTaken && job.wanted()) {
      Batch batch;
      take_listed(list_of(job), lanes_, batch);
      if (batch.count == 0) {
        wait_for_change(lock, job);
      } else {
        run(lock, batch);
      }
    }
    --busy_;
    return job.state_ == DigestJob::State::kDone;
  }

  void drop(DigestJob& job) noexcept {
    {
      const std::scoped_lock lock(mutex_);
      if (job.state_ == DigestJob::State::kListed) {
        unlink(job);
        job.state_ = DigestJob::State::kDone;
      }
    }
    release(job);
  }

 private:
  struct List {
    DigestJob* head = nullptr;
    DigestJob* tail = nullptr;
    std::size_t count = 0;
  };
  struct Batch {
    std::array<DigestJob*, password::kMaxLanes> jobs{};
    std::size_t count = 0;
  };

  void set_configuration(std::size_t lanes, std::size_t pool_threads) noexcept {
    lanes_ = std::clamp<std::size_t>(lanes, 1, password::kMaxLanes);
    pool_threads_ = std::max<std::size_t>(pool_threads, 1);
    configured_ = true;
  }

  List& list_of(const DigestJob& job) noexcept {
    return lists_[job.cost.value() - password::kMinCost];
  }

  void unlink(DigestJob& job) noexcept {
    List& list = list_of(job);
    (job.previous_ != nullptr ? job.previous_->next_ : list.head) = job.next_;
    (job.next_ != nullptr ? job.next_->previous_ : list.tail) = job.previous_;
    job.previous_ = job.next_ = nullptr;
    --list.count;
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

  // Up to `wanted` jobs of the list, oldest first, leaving as many as the
  // idle pool threads would start themselves. No job whose stop flag is
  // raised is taken or counted: they are withdrawn first.
  void take_listed(List& list, std::size_t wanted, Batch& batch) noexcept {
    withdraw_unwanted();
    const std::size_t idle = pool_threads_ > busy_ ? pool_threads_ - busy_ : 0;
    while (wanted > 0 && list.count > idle && list.head != nullptr) {
      if (list.head->wanted()) {
        take(*list.head, batch);
        --wanted;
      } else {
        withdraw(*list.head);  // raised since withdraw_unwanted() looked
      }
    }
  }

  void withdraw(DigestJob& job) noexcept {
    unlink(job);
    job.state_ = DigestJob::State::kDropped;
  }

  // Every listed job whose stop flag is raised leaves the board, the first
  // time the board is looked at after a flag was raised: so no count of
  // listed jobs includes one, and no thread takes one.
  void withdraw_unwanted() noexcept {
    const std::uint32_t raised = stop_flags_raised();
    if (raised == withdrawn_at_) {
      return;
    }
    withdrawn_at_ = raised;
    for (List& list : lists_) {
      for (DigestJob* job = list.head; job != nullptr;) {
        DigestJob* next = job->next_;
        if (!job->wanted()) {
          withdraw(*job);
        }
        job = next;
      }
    }
  }

  // Computes the batch without the lock, then marks each job done or
  // dropped and wakes the threads that wait for one of them.
  void run(std::unique_lock<std::mutex>& lock, const Batch& batch) noexcept {
    const std::span<DigestJob* const> jobs(batch.jobs.data(), batch.count);
    lock.unlock();
    const LaneOutcome computed = compute_lane(jobs);
    lock.lock();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i]->state_ = computed.test(i) ? DigestJob::State::kDone : DigestJob::State::kDropped;
    }
    announce_change();
    for (DigestJob* job : jobs) {
      release(*job);
    }
  }

  // Until the board changes or `job` is no longer wanted. The board's
  // generation counter is read under the board's lock, and every change
  // bumps it under that lock, so a change between unlocking and sleeping is
  // seen by wait_until; a raised stop flag wakes it too (common/platform.h
  // says why this is not std::atomic::wait).
  void wait_for_change(std::unique_lock<std::mutex>& lock, const DigestJob& job) noexcept {
    const std::uint32_t seen = generation_.load(std::memory_order_relaxed);
    ++waiting_;
    lock.unlock();
    wait_until(
        [&] { return generation_.load(std::memory_order_acquire) != seen || !job.wanted(); });
    lock.lock();
    --waiting_;
  }

  void announce_change() noexcept {
    if (waiting_ > 0) {
      generation_.fetch_add(1, std::memory_order_release);
      wake_all_waiting();
    }
  }

  static void release(DigestJob& job) noexcept {
    if (job.shares_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Destroy<DigestJob>{}(&job);
    }
  }

  std::mutex mutex_;
  std::atomic<std::uint32_t> generation_{0};
  std::array<List, kCosts> lists_{};
  std::size_t busy_ = 0;     // pool threads inside compute()
  std::size_t waiting_ = 0;  // of which waiting for another thread's lane
  std::size_t lanes_ = 1;
  std::size_t pool_threads_ = 4;
  std::uint32_t withdrawn_at_ = 0;  // stop_flags_raised() when last withdrawn
  bool configured_ = false;         // by the first job, or by a test before it
};

DigestJob::DigestJob(SecretBytes password_bytes, const password::SaltBytes& salt_bytes,
                     password::CheckedCost digest_cost, StopFlag environment_end) noexcept
    : password(std::move(password_bytes)),
      salt(salt_bytes),
      cost(digest_cost),
      ending(std::move(environment_end)) {}

DigestJob::~DigestJob() { secure_wipe(digest); }

QueuedDigest::QueuedDigest(SecretBytes password, const password::SaltBytes& salt,
                           password::CheckedCost cost, StopFlag environment_end) noexcept
    : job_(make_owned<DigestJob>(std::move(password), salt, cost, std::move(environment_end))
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

std::size_t listed_jobs_for_testing() noexcept { return LaneBoard::instance().listed(); }

}  // namespace bcrypt_native::lanes
