/*
 * Asks owned_by_module_allocator about blocks obtained through the module's functions, containers
 * and owning types, and expects a request that cannot be met to end the process with its size in
 * the message.
 */
#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace bcrypt_native {
namespace {

TEST(Memory, EveryAllocationPathHandsOutMimallocMemory) {
  void* plain = allocate(100);
  void* zeroed = allocate_zeroed(64, 64);
  EXPECT_TRUE(owned_by_module_allocator(plain));
  EXPECT_TRUE(owned_by_module_allocator(zeroed));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed) % 64, 0u);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(static_cast<const unsigned char*>(zeroed)[i], 0) << i;
  }
  // The grown block takes over from plain, whose pointer is no longer valid, so only grown and
  // zeroed are released below.
  void* grown = reallocate(plain, 1 << 20);
  EXPECT_TRUE(owned_by_module_allocator(grown));
  release(grown);
  release(zeroed);
}

TEST(Memory, ContainersAndOwnedObjectsUseTheModuleAllocator) {
  String text = join({"a longer text than the small-string buffer holds, ", "joined"});
  EXPECT_EQ(text, "a longer text than the small-string buffer holds, joined");
  EXPECT_TRUE(owned_by_module_allocator(text.data()));
  Vector<int> numbers(1000, 7);
  EXPECT_TRUE(owned_by_module_allocator(numbers.data()));
  Owned<int> number = make_owned<int>(5);
  EXPECT_TRUE(owned_by_module_allocator(number.get()));
  const std::uint8_t secret[] = {1, 2, 3};
  SecretBytes copy = SecretBytes::copy_of(secret);
  EXPECT_TRUE(owned_by_module_allocator(copy.data()));
  EXPECT_EQ(copy.size(), 3u);
}

TEST(MemoryDeathTest, AFailedAllocationReportsItsSizeAndAborts) {
  // About half the address range (2^63 - 1 where size_t has 64 bits), so the request fails at once
  // instead of using up real memory.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  EXPECT_DEATH(static_cast<void>(allocate(huge)),
               "memory allocation of " + std::to_string(huge) + " bytes failed");
}

}  // namespace
}  // namespace bcrypt_native
