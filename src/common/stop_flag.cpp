#include "common/stop_flag.h"

#include "common/memory.h"
#include "common/platform.h"

namespace bcrypt_native {
namespace {

std::atomic<std::uint32_t> raises{0};

}  // namespace

struct StopFlag::Block {
  std::atomic<bool> raised{false};
  std::atomic<std::uint32_t> shares{1};
};

StopFlag StopFlag::make() noexcept {
  StopFlag flag;
  flag.block_ = make_owned<Block>().release();
  return flag;
}

StopFlag::StopFlag(const StopFlag& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) {
    block_->shares.fetch_add(1, std::memory_order_relaxed);
  }
}

StopFlag& StopFlag::operator=(const StopFlag& other) noexcept {
  StopFlag copy(other);
  std::swap(block_, copy.block_);
  return *this;
}

StopFlag& StopFlag::operator=(StopFlag&& other) noexcept {
  StopFlag moved(std::move(other));
  std::swap(block_, moved.block_);
  return *this;
}

StopFlag::~StopFlag() {
  if (block_ != nullptr && block_->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Destroy<Block>{}(block_);
  }
}

bool StopFlag::raised() const noexcept {
  return block_ != nullptr && block_->raised.load(std::memory_order_acquire);
}

void StopFlag::raise() const noexcept {
  if (block_ != nullptr) {
    raise_stop(block_->raised);
  }
}

void raise_stop(std::atomic<bool>& flag) noexcept {
  if (flag.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  raises.fetch_add(1, std::memory_order_release);
  wake_all_waiting();
}

std::uint32_t stop_flags_raised() noexcept { return raises.load(std::memory_order_acquire); }

}  // namespace bcrypt_native
