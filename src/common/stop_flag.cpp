#include "common/stop_flag.h"

namespace bcrypt_native {
namespace {

std::atomic<std::uint32_t> raises{0};

}  // namespace

StopFlag StopFlag::make(StopOwner* owner) noexcept {
  StopFlag flag;
  flag.flag_ = decltype(flag_)::make(owner);
  return flag;
}

bool StopFlag::raised() const noexcept {
  return !flag_.empty() && flag_->raised.load(std::memory_order_acquire);
}

void StopFlag::raise() const noexcept {
  if (!flag_.empty()) {
    raise_stop(flag_->raised);
  }
}

void StopFlag::lower() const noexcept {
  if (!flag_.empty()) {
    flag_->raised.store(false, std::memory_order_release);
  }
}

void StopFlag::ask_owner() const noexcept {
  if (!flag_.empty() && flag_->owner != nullptr) {
    flag_->owner->look_soon();
  }
}

void raise_stop(std::atomic<bool>& flag) noexcept {
  if (flag.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  raises.fetch_add(1, std::memory_order_release);
}

std::uint32_t stop_flags_raised() noexcept { return raises.load(std::memory_order_acquire); }

}  // namespace bcrypt_native
