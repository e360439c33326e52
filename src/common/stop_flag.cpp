/*
 * Lets copies of a StopFlag handle share one atomic flag, and counts raises across all flags;
 * empty handles read as lowered and ignore changes.
 */
#include "common/stop_flag.h"

namespace bcrypt_native {
namespace {

std::atomic<std::uint32_t> raises{0};

}  // namespace

StopFlag StopFlag::make() noexcept {
  StopFlag flag;
  flag.flag_ = decltype(flag_)::make(false);
  return flag;
}

bool StopFlag::raised() const noexcept {
  return !flag_.empty() && flag_->load(std::memory_order_acquire);
}

void StopFlag::raise() const noexcept {
  if (!flag_.empty()) {
    raise_stop(*flag_);
  }
}

void StopFlag::lower() const noexcept {
  if (!flag_.empty()) {
    flag_->store(false, std::memory_order_release);
  }
}

void raise_stop(std::atomic<bool>& flag) noexcept {
  // The exchange returns the old value, so two raises with no lowering between them count once.
  if (flag.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  raises.fetch_add(1, std::memory_order_release);
}

std::uint32_t stop_flags_raised() noexcept { return raises.load(std::memory_order_acquire); }

}  // namespace bcrypt_native
