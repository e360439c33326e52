#include "lanes/lane_board.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// libuv's own reading of UV_THREADPOOL_SIZE: 4 when unset, at least 1.
std::size_t pool_threads_from_environment() noexcept {
  const char* text = std::getenv("UV_THREADPOOL_SIZE");
  if (text == nullptr) {
    return 4;
  }
  const std::string_view view(text);
  std::size_t value = 0;
  std::from_chars(view.data(), view.data() + view.size(), value);
  return std::max<std::size_t>(value, 1);
}

std::size_t lanes_from_environment() noexcept {
  const char* text = std::getenv("BCRYPT_NATIVE_LANES");
  const bool off = text != nullptr && std::string_view(text) == "1";
  return off ? 1 : password::kMaxLanes;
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

  void list(DigestJob& job) noexcept {
    const std::scoped_lock lock(mutex_);
    if (!configured_) {
      set_configuration(lanes_from_environment(), pool_threads_from_environment());
    }
    if (lanes_ <= 1) {
      return;  // stays kNew: computed alone by its own task
    }
    List& list = list_of(job);
    job.previous_ = list.tail;
    (list.tail != nullptr ? list.tail->next_ : list.head) = &job;
    list.tail = &job;
    ++list.count;
    job.state_ = DigestJob::State::kListed;
    announce_change();
  }

  void compute(DigestJob& job) noexcept {
    std::unique_lock lock(mutex_);
    ++busy_;
    if (job.state_ == DigestJob::State::kNew || job.state_ == DigestJob::State::kListed) {
      Batch batch;
      take(job, batch);
      take_listed(list_of(job), lanes_ - 1, batch);
      run(lock, batch);
    }
    while (job.state_ != DigestJob::State::kDone) {
      Batch batch;
      take_listed(list_of(job), lanes_, batch);
      if (batch.count == 0) {
        wait_for_change(lock);
      } else {
        run(lock, batch);
      }
    }
    --busy_;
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
  // idle pool threads would start themselves.
  void take_listed(List& list, std::size_t wanted, Batch& batch) noexcept {
    const std::size_t idle = pool_threads_ > busy_ ? pool_threads_ - busy_ : 0;
    std::size_t spare = list.count > idle ? list.count - idle : 0;
    while (wanted > 0 && spare > 0 && list.head != nullptr) {
      take(*list.head, batch);
      --wanted;
      --spare;
    }
  }

  // Computes the batch without the lock, then marks it done and wakes the
  // threads that wait for one of its jobs.
  void run(std::unique_lock<std::mutex>& lock, const Batch& batch) noexcept {
    const std::span<DigestJob* const> jobs(batch.jobs.data(), batch.count);
    lock.unlock();
    compute_lane(jobs);
    lock.lock();
    for (DigestJob* job : jobs) {
      job->state_ = DigestJob::State::kDone;
    }
    announce_change();
    for (DigestJob* job : jobs) {
      release(*job);
    }
  }

  // The board's generation counter is read under the board's lock, and
  // every change bumps it under that lock, so a change between unlocking and
  // sleeping is seen by wait_while_equal (common/platform.h says why this is
  // not std::atomic::wait).
  void wait_for_change(std::unique_lock<std::mutex>& lock) noexcept {
    const std::uint32_t seen = generation_.load(std::memory_order_relaxed);
    ++waiting_;
    lock.unlock();
    wait_while_equal(generation_, seen);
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
  bool configured_ = false;  // by the first job, or by a test before it
};

DigestJob::DigestJob(SecretBytes password_bytes, const password::SaltBytes& salt_bytes,
                     password::CheckedCost digest_cost) noexcept
    : password(std::move(password_bytes)), salt(salt_bytes), cost(digest_cost) {}

DigestJob::~DigestJob() { secure_wipe(digest); }

QueuedDigest::QueuedDigest(SecretBytes password, const password::SaltBytes& salt,
                           password::CheckedCost cost) noexcept
    : job_(make_owned<DigestJob>(std::move(password), salt, cost).release()) {
  LaneBoard::instance().list(*job_);
}

QueuedDigest& QueuedDigest::operator=(QueuedDigest&& other) noexcept {
  if (this != &other) {
    reset();
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

password::HashDigest& QueuedDigest::compute() const noexcept {
  LaneBoard::instance().compute(*job_);
  return job_->digest;
}

void QueuedDigest::reset() noexcept {
  if (job_ != nullptr) {
    LaneBoard::instance().drop(*std::exchange(job_, nullptr));
  }
}

void configure_lanes_for_testing(std::size_t lanes, std::size_t pool_threads) noexcept {
  LaneBoard::instance().configure(lanes, pool_threads);
}

}  // namespace bcrypt_native::lanes
