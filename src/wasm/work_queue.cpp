// Node-API's async work in the WebAssembly module: the queue of libuv's
// thread pool, in the module's shared memory. The JavaScript thread queues
// and cancels work; pool threads (instances of this module on workers, over
// the same memory) take it themselves, whatever the JavaScript thread is
// doing, so a work stays cancellable until a thread starts computing it.
// Finished and cancelled works wait in a list until the JavaScript thread
// runs their completions, when the host wakes it.
//
// The host starts a pool thread when queued work outnumbers the threads not
// busy, up to a limit it sets; a thread idle for a second returns from
// bn_work_run and ends.
#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/lock.h"
#include "common/memory.h"

#define BN_HOST_IMPORT(type, name) \
  __attribute__((import_module("bcrypt_native"), import_name(#name))) type bn_host_##name

extern "C" {
// JavaScript thread: start one more pool thread; 0, or -1 where the runtime
// refuses one.
BN_HOST_IMPORT(std::int32_t, start_thread)();
// JavaScript thread: keep the event loop alive (1) while work is
// outstanding, or let it end (0).
BN_HOST_IMPORT(void, keep_alive)(std::int32_t on);
// Any thread: completions wait; the JavaScript thread is to call
// bn_work_complete soon.
BN_HOST_IMPORT(void, wake_main)();
}

struct napi_async_work__ {
  napi_env env;
  napi_async_execute_callback execute;
  napi_async_complete_callback complete;
  void* data;
  napi_status status = napi_ok;
  enum class State : std::uint8_t { kIdle, kQueued, kRunning, kFinished } state = State::kIdle;
  napi_async_work__* next = nullptr;
};

namespace {

using bcrypt_native::Mutex;
using bcrypt_native::ScopedLock;
using Work = napi_async_work__;

constexpr std::int64_t kIdleNanoseconds = 1'000'000'000;

// A FIFO of works linked through `next`.
class WorkList {
 public:
  void push(Work* work) noexcept {
    work->next = nullptr;
    *(tail_ == nullptr ? &head_ : &tail_->next) = work;
    tail_ = work;
    ++size_;
  }
  [[nodiscard]] Work* pop() noexcept {
    Work* work = head_;
    if (work != nullptr) {
      head_ = work->next;
      if (head_ == nullptr) {
        tail_ = nullptr;
      }
      --size_;
    }
    return work;
  }
  // Unlinks `work` if it is listed.
  [[nodiscard]] bool remove(Work* work) noexcept {
    Work* before = nullptr;
    for (Work* at = head_; at != nullptr; before = at, at = at->next) {
      if (at == work) {
        *(before == nullptr ? &head_ : &before->next) = work->next;
        if (tail_ == work) {
          tail_ = before;
        }
        --size_;
        return true;
      }
    }
    return false;
  }
  [[nodiscard]] bool empty() const noexcept { return head_ == nullptr; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] Work* take_all() noexcept {
    Work* all = head_;
    head_ = tail_ = nullptr;
    size_ = 0;
    return all;
  }

 private:
  Work* head_ = nullptr;
  Work* tail_ = nullptr;
  std::size_t size_ = 0;
};

struct Pool {
  Mutex lock;
  WorkList queued;
  WorkList finished;
  std::size_t busy = 0;
  std::size_t threads = 0;  // started, and not yet returned for good
  std::size_t thread_limit = 1;
  // Bumped and notified when work is queued: idle threads sleep on it.
  std::atomic<std::uint32_t> work_signal{0};
  // JavaScript thread only: works queued whose completion has not run.
  std::size_t outstanding = 0;
};

Pool pool;

void wake_one_idle_thread() noexcept {
  pool.work_signal.fetch_add(1, std::memory_order_release);
  bcrypt_native::wasm_wait::wake(pool.work_signal, 1);
}

// Adds to the finished list; true where it was empty (nobody has woken the
// JavaScript thread for it yet).
bool finish(Work* work, napi_status status) noexcept {
  work->status = status;
  work->state = Work::State::kFinished;
  const bool first = pool.finished.empty();
  pool.finished.push(work);
  return first;
}

}  // namespace

extern "C" {

napi_status napi_create_async_work(napi_env env, napi_value /*async_resource*/,
                                   napi_value /*async_resource_name*/,
                                   napi_async_execute_callback execute,
                                   napi_async_complete_callback complete, void* data,
                                   napi_async_work* result) {
  if (env == nullptr || execute == nullptr || result == nullptr) {
    return napi_invalid_arg;
  }
  void* block = bcrypt_native::allocate(sizeof(Work), alignof(Work));
  if (block == nullptr) {
    return napi_generic_failure;
  }
  *result = new (block) Work{env, execute, complete, data};
  return napi_ok;
}

napi_status napi_delete_async_work(napi_env env, napi_async_work work) {
  if (env == nullptr || work == nullptr) {
    return napi_invalid_arg;
  }
  {
    const ScopedLock<Mutex> lock(pool.lock);
    if (work->state == Work::State::kQueued || work->state == Work::State::kRunning) {
      return napi_generic_failure;
    }
  }
  work->~Work();
  bcrypt_native::release(work);
  return napi_ok;
}

// A thread the runtime refuses fails the call that needed it, unless a
// thread is there to take its work.
napi_status napi_queue_async_work(napi_env env, napi_async_work work) {
  if (env == nullptr || work == nullptr) {
    return napi_invalid_arg;
  }
  bool start_thread = false;
  {
    const ScopedLock<Mutex> lock(pool.lock);
    if (work->state == Work::State::kQueued || work->state == Work::State::kRunning) {
      return napi_generic_failure;
    }
    work->state = Work::State::kQueued;
    pool.queued.push(work);
    // Threads not busy (idle, or still starting) take queued work first.
    if (pool.queued.size() + pool.busy > pool.threads && pool.threads < pool.thread_limit) {
      ++pool.threads;
      start_thread = true;
    }
  }
  if (start_thread && bn_host_start_thread() != 0) {
    const ScopedLock<Mutex> lock(pool.lock);
    --pool.threads;
    if (pool.threads == 0 && pool.queued.remove(work)) {
      work->state = Work::State::kIdle;
      return napi_generic_failure;
    }
  }
  if (pool.outstanding++ == 0) {
    bn_host_keep_alive(1);
  }
  wake_one_idle_thread();
  return napi_ok;
}

// Succeeds while no thread has taken the work; its completion then runs with
// napi_cancelled, later, as libuv's does.
napi_status napi_cancel_async_work(napi_env env, napi_async_work work) {
  if (env == nullptr || work == nullptr) {
    return napi_invalid_arg;
  }
  bool wake = false;
  {
    const ScopedLock<Mutex> lock(pool.lock);
    if (work->state != Work::State::kQueued || !pool.queued.remove(work)) {
      return napi_generic_failure;
    }
    wake = finish(work, napi_cancelled);
  }
  if (wake) {
    bn_host_wake_main();
  }
  return napi_ok;
}

__attribute__((export_name("bn_work_set_thread_limit"))) void bn_work_set_thread_limit(
    std::uint32_t limit) {
  const ScopedLock<Mutex> lock(pool.lock);
  pool.thread_limit = limit == 0 ? 1 : limit;
}

// A pool thread's loop: runs queued work until none has come for a second,
// then returns (the thread ends). Waits sleep on the work signal, which a
// queue bumps before it notifies: a queue between the look and the sleep
// makes the sleep return at once.
__attribute__((export_name("bn_work_run"))) void bn_work_run() {
  pool.lock.lock();
  for (;;) {
    Work* work = pool.queued.pop();
    if (work == nullptr) {
      const std::uint32_t seen = pool.work_signal.load(std::memory_order_acquire);
      pool.lock.unlock();
      const bool woken =
          bcrypt_native::wasm_wait::wait_while(pool.work_signal, seen, kIdleNanoseconds);
      pool.lock.lock();
      if (!woken && pool.queued.empty()) {
        --pool.threads;
        pool.lock.unlock();
        return;
      }
      continue;
    }
    ++pool.busy;
    work->state = Work::State::kRunning;
    pool.lock.unlock();
    work->execute(work->env, work->data);
    pool.lock.lock();
    --pool.busy;
    if (finish(work, napi_ok)) {
      pool.lock.unlock();
      bn_host_wake_main();
      pool.lock.lock();
    }
  }
}

// JavaScript thread: runs the completions of every finished or cancelled
// work, each in a handle scope of its own; an exception a completion leaves
// pending goes to the environment's uncaught-exception handling.
__attribute__((export_name("bn_work_complete"))) void bn_work_complete() {
  Work* work = nullptr;
  {
    const ScopedLock<Mutex> lock(pool.lock);
    work = pool.finished.take_all();
  }
  while (work != nullptr) {
    Work* next = work->next;
    work->state = Work::State::kIdle;
    napi_env env = work->env;
    if (--pool.outstanding == 0) {
      bn_host_keep_alive(0);
    }
    napi_handle_scope scope = nullptr;
    const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
    if (work->complete != nullptr) {
      work->complete(env, work->status, work->data);  // may delete the work
    }
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_value exception = nullptr;
      if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
        static_cast<void>(napi_fatal_exception(env, exception));
      }
    }
    if (scoped) {
      static_cast<void>(napi_close_handle_scope(env, scope));
    }
    work = next;
  }
}

}  // extern "C"
