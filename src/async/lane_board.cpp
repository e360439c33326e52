#include "async/lane_board.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "common/platform.h"

namespace bcrypt_native::async {

// Keys the board lists; a job of any other key is computed alone.
inline constexpr std::uint32_t kListedKeys = 64;
inline constexpr std::size_t kMaxBatch = 16;

class LaneBoard {
 public:
  static LaneBoard& instance() noexcept {
    static LaneBoard board;
    return board;
  }

  void configure(std::size_t lanes, std::size_t pool_threads) noexcept {
    lanes_ = std::clamp<std::size_t>(lanes, 1, kMaxBatch);
    pool_threads_ = std::max<std::size_t>(pool_threads, 1);
  }

  void list(LaneJob& job) noexcept {
    if (lanes_ <= 1 || job.key_ >= kListedKeys) {
      return;  // stays kNew: computed alone by its own task
    }
    const std::scoped_lock lock(mutex_);
    List& list = lists_[job.key_];
    job.previous_ = list.tail;
    (list.tail != nullptr ? list.tail->next_ : list.head) = &job;
    list.tail = &job;
    ++list.count;
    job.state_ = LaneJob::State::kListed;
    announce_change();
  }

  void compute(LaneJob& job) noexcept {
    std::unique_lock lock(mutex_);
    ++busy_;
    if (job.state_ == LaneJob::State::kNew || job.state_ == LaneJob::State::kListed) {
      Batch batch;
      take(job, batch);
      take_listed(job.key_, lanes_ - 1, batch);
      run(lock, batch);
    }
    while (job.state_ != LaneJob::State::kDone) {
      Batch batch;
      take_listed(job.key_, lanes_, batch);
      if (batch.count == 0) {
        wait_for_change(lock);
      } else {
        run(lock, batch);
      }
    }
    --busy_;
  }

  void drop(LaneJob& job) noexcept {
    {
      const std::scoped_lock lock(mutex_);
      if (job.state_ == LaneJob::State::kListed) {
        unlink(job);
        job.state_ = LaneJob::State::kDone;
      }
    }
    release(job);
  }

 private:
  struct List {
    LaneJob* head = nullptr;
    LaneJob* tail = nullptr;
    std::size_t count = 0;
  };
  struct Batch {
    std::array<LaneJob*, kMaxBatch> jobs{};
    std::size_t count = 0;
  };

  void unlink(LaneJob& job) noexcept {
    List& list = lists_[job.key_];
    (job.previous_ != nullptr ? job.previous_->next_ : list.head) = job.next_;
    (job.next_ != nullptr ? job.next_->previous_ : list.tail) = job.previous_;
    job.previous_ = job.next_ = nullptr;
    --list.count;
  }

  // Into the batch, with a share for the lane.
  void take(LaneJob& job, Batch& batch) noexcept {
    if (job.state_ == LaneJob::State::kListed) {
      unlink(job);
    }
    job.state_ = LaneJob::State::kTaken;
    job.shares_.fetch_add(1, std::memory_order_relaxed);
    batch.jobs[batch.count++] = &job;
  }

  // Up to `wanted` listed jobs of `key`, oldest first, leaving as many as
  // the idle pool threads would start themselves.
  void take_listed(std::uint32_t key, std::size_t wanted, Batch& batch) noexcept {
    if (key >= kListedKeys) {
      return;
    }
    List& list = lists_[key];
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
    const std::span<LaneJob* const> jobs(batch.jobs.data(), batch.count);
    lock.unlock();
    jobs.front()->compute_(jobs);
    lock.lock();
    for (LaneJob* job : jobs) {
      job->state_ = LaneJob::State::kDone;
    }
    announce_change();
    for (LaneJob* job : jobs) {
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

  static void release(LaneJob& job) noexcept {
    if (job.shares_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      job.destroy_(&job);
    }
  }

  std::mutex mutex_;
  std::atomic<std::uint32_t> generation_{0};
  std::array<List, kListedKeys> lists_{};
  std::size_t busy_ = 0;     // pool threads inside compute()
  std::size_t waiting_ = 0;  // of which waiting for another thread's lane
  std::size_t lanes_ = 1;
  std::size_t pool_threads_ = 4;
};

void configure_lanes(std::size_t lanes, std::size_t pool_threads) noexcept {
  LaneBoard::instance().configure(lanes, pool_threads);
}

void list_job(LaneJob& job) noexcept { LaneBoard::instance().list(job); }

void compute_in_lanes(LaneJob& job) noexcept { LaneBoard::instance().compute(job); }

void drop_job(LaneJob& job) noexcept { LaneBoard::instance().drop(job); }

}  // namespace bcrypt_native::async
