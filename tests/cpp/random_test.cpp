/*
 * Compares chacha20_block with published vectors, then checks random_bytes through its output and
 * through random_seed_count. That count belongs to the calling thread and is copied by a fork, so
 * tests read it before and after an action and compare. Where a seed count is the baseline, a
 * one-byte draw comes first, which keeps the thread's initial seeding out of the difference.
 */
#include "password/random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::ByteVector;
using testing::from_hex;

using Key = std::array<std::uint8_t, kChaChaKeyBytes>;
using Nonce = std::array<std::uint8_t, kChaChaNonceBytes>;
using Block = std::array<std::uint8_t, kChaChaBlockBytes>;

template <std::size_t kSize>
std::array<std::uint8_t, kSize> array_from_hex(const char* hex) {
  // A wrong length fails the test but does not stop it; copying the smaller of the two sizes stays
  // inside both buffers, and a short input leaves zeros at the end.
  const ByteVector bytes = from_hex(hex);
  std::array<std::uint8_t, kSize> out{};
  EXPECT_EQ(bytes.size(), kSize) << hex;
  std::copy_n(bytes.begin(), std::min(kSize, bytes.size()), out.begin());
  return out;
}

TEST(ChaCha20, MatchesTheRfc8439BlockVectors) {
  struct Case {
    const char* key;
    std::uint32_t counter;
    const char* nonce;
    const char* block;
  };
  for (const Case& c : {
           // RFC 8439 section 2.3.2.
           Case{"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1,
                "000000090000004a00000000",
                "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
           // RFC 8439 appendix A.1, test vector 1.
           Case{"0000000000000000000000000000000000000000000000000000000000000000", 0,
                "000000000000000000000000",
                "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
                "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
       }) {
    Block block{};
    chacha20_block(array_from_hex<kChaChaKeyBytes>(c.key), c.counter,
                   array_from_hex<kChaChaNonceBytes>(c.nonce), block);
    EXPECT_EQ(block, array_from_hex<kChaChaBlockBytes>(c.block)) << c.key;
  }
}

ByteVector draw(std::size_t size) {
  ByteVector bytes(size);
  random_bytes(bytes);
  return bytes;
}

TEST(RandomBytes, SeedsOnTheFirstDrawOfEachThread) {
  // Both start at values the checks below reject, so the test cannot pass on variables the thread
  // did not write. A new thread is used because this one may have drawn already in an earlier
  // test.
  std::uint64_t before = 1;
  std::uint64_t after = 0;
  std::thread thread([&] {
    before = random_seed_count();
    (void)draw(16);
    after = random_seed_count();
  });
  thread.join();
  EXPECT_EQ(before, 0U);
  EXPECT_EQ(after, 1U);
}

TEST(RandomBytes, SuccessiveDrawsDiffer) {
  const ByteVector first = draw(32);
  const ByteVector second = draw(32);
  EXPECT_NE(first, second);
  EXPECT_NE(first, ByteVector(32, 0));
  // A draw longer than one keystream slice is filled to its end.
  const ByteVector long_draw = draw(5000);
  EXPECT_NE(ByteVector(long_draw.end() - 64, long_draw.end()), ByteVector(64, 0));
}

TEST(RandomBytes, ThreadsDrawDifferentBytes) {
  constexpr std::size_t kThreads = 4;
  std::vector<ByteVector> drawn(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    // drawn has its full size before the threads start and each writes only its own element, so no
    // lock is needed; i is captured by value because the loop goes on changing it.
    threads.emplace_back([&drawn, i] { drawn[i] = draw(32); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < kThreads; ++i) {
    for (std::size_t j = i + 1; j < kThreads; ++j) {
      EXPECT_NE(drawn[i], drawn[j]) << i << " and " << j;
    }
  }
}

TEST(RandomBytes, ReseedsAfterTheBoundedOutput) {
  (void)draw(1);
  const std::uint64_t seeds_before = random_seed_count();
  ASSERT_GE(seeds_before, 1U);
  ByteVector chunk(std::size_t{64} * 1024);
  // Ends once more than the interval plus one 64 KiB chunk has been drawn, so the limit is passed
  // whether it is checked before or after a chunk is filled.
  for (std::uint64_t total = 0; total <= kReseedIntervalBytes + chunk.size();
       total += chunk.size()) {
    random_bytes(chunk);
  }
  EXPECT_GT(random_seed_count(), seeds_before);
}

TEST(RandomBytes, ForkedChildReseedsInsteadOfRepeatingItsParent) {
  (void)draw(1);
  const std::uint64_t seeds_before = random_seed_count();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe and leaves by _exit, so it runs neither the remaining tests
  // nor the exit handlers copied from the parent.
  if (child == 0) {
    std::array<std::uint8_t, 33> report{};
    random_bytes(std::span(report).first(32));
    report[32] = static_cast<std::uint8_t>(random_seed_count() - seeds_before);
    const bool written =
        write(pipe_ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(written ? 0 : 1);
  }
  // With this end still open in the parent, read would wait forever for a child that died before
  // writing.
  close(pipe_ends[1]);
  std::array<std::uint8_t, 33> report{};
  const ssize_t got = read(pipe_ends[0], report.data(), report.size());
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(report.size()));
  EXPECT_EQ(report[32], 1U) << "the child reseeds once";
  // The parent's generator goes on from the state the child copied; without a reseed both would
  // give the same 32 bytes.
  EXPECT_NE(ByteVector(report.begin(), report.begin() + 32), draw(32));
  EXPECT_EQ(random_seed_count(), seeds_before) << "the parent keeps its seed";
}

}  // namespace
}  // namespace bcrypt_native::password
