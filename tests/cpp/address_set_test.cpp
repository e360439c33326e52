#include "common/address_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace bcrypt_native {
namespace {

// Addresses as the allocator hands them out: 16-byte aligned, in one region.
constexpr std::uintptr_t kBase = 0x10000000U;
constexpr std::uintptr_t kAlignment = 16;

std::uintptr_t block(std::size_t index) { return kBase + kAlignment * index; }

// The first `count` block addresses whose search starts at `home` in a table
// of the first size.
std::vector<std::uintptr_t> homed_at(std::size_t home, std::size_t count) {
  std::vector<std::uintptr_t> found;
  for (std::size_t index = 0; found.size() < count; ++index) {
    if (AddressSet::home_slot(block(index), AddressSet::kFirstCapacity) == home) {
      found.push_back(block(index));
    }
  }
  return found;
}

void expect_members(const AddressSet& set, const std::set<std::uintptr_t>& members,
                    const std::vector<std::uintptr_t>& candidates) {
  EXPECT_EQ(set.size(), members.size());
  for (const std::uintptr_t address : candidates) {
    EXPECT_EQ(set.contains(address), members.count(address) == 1) << std::hex << address;
  }
}

// Runs of addresses that share their first slot, one of them wrapping past
// the table's end into the next run: each removal order leaves every other
// member findable and the removed one gone, without the table changing size.
TEST(AddressSet, RemovalsInsideCollidingRunsKeepTheRestFindable) {
  const std::size_t last = AddressSet::kFirstCapacity - 1;
  std::vector<std::uintptr_t> addresses;
  for (const auto& [home, count] :
       {std::pair<std::size_t, std::size_t>{last - 1, 6}, {0, 5}, {2, 4}, {20, 3}}) {
    const std::vector<std::uintptr_t> run = homed_at(home, count);
    addresses.insert(addresses.end(), run.begin(), run.end());
  }
  struct Order {
    const char* name;
    std::vector<std::size_t> indices;  // into `addresses`
  };
  std::vector<Order> orders = {{"as inserted", {}}, {"reversed", {}}, {"every fifth", {}}};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    orders[0].indices.push_back(i);
    orders[1].indices.push_back(addresses.size() - 1 - i);
    orders[2].indices.push_back((5 * i) % addresses.size());  // 18 members: 5 is prime to it
  }
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    AddressSet set;
    std::set<std::uintptr_t> members(addresses.begin(), addresses.end());
    for (const std::uintptr_t address : addresses) {
      set.insert(address);
    }
    set.insert(addresses.front());  // a second insertion changes nothing
    expect_members(set, members, addresses);
    for (const std::size_t index : order.indices) {
      EXPECT_TRUE(set.erase(addresses[index]));
      EXPECT_FALSE(set.erase(addresses[index]));
      members.erase(addresses[index]);
      expect_members(set, members, addresses);
    }
    EXPECT_EQ(set.capacity(), AddressSet::kFirstCapacity);
  }
}

// Random insertions and removals over a few thousand addresses, checked
// against std::set: first mostly insertions, so that the table grows several
// times, then mostly removals, so that it shrinks back to its first size.
TEST(AddressSet, AgreesWithAnOrderedSetWhileGrowingAndShrinking) {
  constexpr std::size_t kUniverse = 4096;
  std::mt19937 random(27);
  std::uniform_int_distribution<std::size_t> pick(0, kUniverse - 1);
  AddressSet set;
  std::set<std::uintptr_t> members;
  std::vector<std::uintptr_t> universe;
  for (std::size_t i = 0; i < kUniverse; ++i) {
    universe.push_back(block(i));
  }
  std::size_t largest = 0;
  for (const unsigned insert_percent : {90U, 10U}) {
    SCOPED_TRACE(insert_percent);
    for (int step = 0; step < 20000; ++step) {
      const std::uintptr_t address = block(pick(random));
      if (random() % 100 < insert_percent) {
        set.insert(address);
        members.insert(address);
      } else {
        ASSERT_EQ(set.erase(address), members.erase(address) == 1);
      }
      ASSERT_EQ(set.contains(address), members.count(address) == 1);
      ASSERT_EQ(set.size(), members.size());
      largest = std::max(largest, set.capacity());
    }
    expect_members(set, members, universe);
  }
  EXPECT_GE(largest, 4 * 1024U);
  for (const std::uintptr_t address : universe) {
    set.erase(address);
  }
  EXPECT_EQ(set.size(), 0U);
  EXPECT_EQ(set.capacity(), AddressSet::kFirstCapacity);
  expect_members(set, {}, universe);
}

TEST(AddressSet, TheNullAddressIsNeverAMember) {
  AddressSet set;
  EXPECT_FALSE(set.contains(0));
  EXPECT_FALSE(set.erase(0));
  set.insert(block(0));
  EXPECT_FALSE(set.contains(0));
}

TEST(AddressSetDeathTest, InsertingTheNullAddressIsAFault) {
  AddressSet set;
  EXPECT_DEATH(set.insert(0), "null address");
}

}  // namespace
}  // namespace bcrypt_native
