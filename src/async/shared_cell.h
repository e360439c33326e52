// A small value shared by plain reference counting. Only the JavaScript
// thread ever touches these cells, so the count needs no atomics.
#pragma once

#include <cstdint>
#include <utility>

#include "common/memory.h"

namespace bcrypt_native::async {

// Copies of a cell point at one heap block that holds both value and count, so a change made
// through one is seen through the others, and the last cell to let go frees the block.
template <class T>
class SharedCell {
 public:
  SharedCell() noexcept = default;
  [[nodiscard]] static SharedCell make(T value) noexcept {
    SharedCell cell;
    cell.block_ = make_owned<Block>(Block{std::move(value), 1}).release();
    return cell;
  }

  SharedCell(const SharedCell& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) {
      ++block_->shares;
    }
  }
  SharedCell& operator=(const SharedCell& other) noexcept {
    if (this != &other) {
      // After the swap the local holds the old block and gives up its share on leaving the scope.
      SharedCell copy(other);
      std::swap(block_, copy.block_);
    }
    return *this;
  }
  SharedCell(SharedCell&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedCell& operator=(SharedCell&& other) noexcept {
    // Moving a cell onto itself keeps its block: the local takes it and the swap hands it back.
    SharedCell moved(std::move(other));
    std::swap(block_, moved.block_);
    return *this;
  }
  ~SharedCell() {
    if (block_ != nullptr && --block_->shares == 0) {
      Destroy<Block>{}(block_);
    }
  }

  [[nodiscard]] bool empty() const noexcept { return block_ == nullptr; }
  // The cell must not be empty, as it is after default construction or being moved from.
  [[nodiscard]] T& operator*() const noexcept { return block_->value; }

 private:
  struct Block {
    T value;
    std::uint32_t shares;
  };
  Block* block_ = nullptr;
};

}  // namespace bcrypt_native::async
