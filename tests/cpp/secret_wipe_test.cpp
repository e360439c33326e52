// Secrets are all zeros by the time their memory is given back: SecretBytes
// blocks as the allocator's release observer (a test-build hook) sees them,
// and the 72-byte key buffers, key words and cipher states of bcrypt_digest
// and of every lane of bcrypt_digest_lanes, as the stack they leave behind
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/memory.h"
#include "common/secure_wipe.h"
#include "password/digest_lanes.h"
#include "password/hashing.h"

namespace bcrypt_native {
namespace {

// The one block the observer looks at, and what it found there.
struct WatchedBlock {
  const void* block = nullptr;
  std::size_t size = 0;
  int releases = 0;
  bool all_zero = false;
};
WatchedBlock watched;

void inspect_release(const void* block) noexcept {
  if (block != watched.block) {
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  watched.releases += 1;
  watched.all_zero =
      std::all_of(bytes, bytes + watched.size, [](std::uint8_t b) { return b == 0; });
}

class ReleaseWatch {
 public:
  explicit ReleaseWatch(const SecretBytes& secret, std::size_t size) noexcept {
    watched = WatchedBlock{.block = secret.bytes().data(), .size = size};
    previous_ = observe_releases(&inspect_release);
  }
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;
  ~ReleaseWatch() { observe_releases(previous_); }

 private:
  ReleaseObserver previous_ = nullptr;
};

constexpr std::array<std::uint8_t, 40> kSecret = {
    's', 'e', 'c',  'r',  'e',  't',  0xFF, 0x80, 'p',  'a',  's',  's', 'w',  'o',
    'r', 'd', 0x01, 0x02, 0x03, 0x04, 's',  'e',  'c',  'r',  'e',  't', 0xFF, 0x80,
    'p', 'a', 's',  's',  'w',  'o',  'r',  'd',  0x05, 0x06, 0x07, 0x08};

struct ReleaseCase {
  const char* name;
  // Gets rid of the secret in one of the ways a SecretBytes can end.
  void (*end)(SecretBytes& secret);
};

const ReleaseCase kReleaseCases[] = {
    {"destroyed", [](SecretBytes& secret) { SecretBytes gone = std::move(secret); }},
    {"assigned over", [](SecretBytes& secret) { secret = SecretBytes::zeroed(3); }},
    {"truncated, then destroyed",
     [](SecretBytes& secret) {
       secret.truncate(4);
       SecretBytes gone = std::move(secret);
     }},
};

TEST(SecretWipe, SecretBytesAreZeroWhenTheirBlockIsReleased) {
  for (const ReleaseCase& release_case : kReleaseCases) {
    SecretBytes secret = SecretBytes::copy_of(kSecret);
    {
      ReleaseWatch watch(secret, kSecret.size());
      release_case.end(secret);
    }
    EXPECT_EQ(watched.releases, 1) << release_case.name;
    EXPECT_TRUE(watched.all_zero) << release_case.name;
  }
}

// The key buffer lives on bcrypt_digest's stack frame. The digest runs below a
// padded frame so that its dead frame lies clear of the scanner's own frame;
// the scanner then looks for password bytes left behind in that region.
constexpr std::uint8_t kMarker = 0xA7;
constexpr std::size_t kStackScanBytes = std::size_t{48} * 1024;
constexpr std::size_t kPadBytes = 4096;
const std::array<std::uint8_t, password::kMaxKeyBytes> kMarkedPassword = [] {
  std::array<std::uint8_t, password::kMaxKeyBytes> bytes{};
  bytes.fill(kMarker);
  return bytes;
}();

[[gnu::noinline]] void clear_stack_region() {
  std::array<std::uint8_t, kStackScanBytes + kPadBytes> area;
  secure_wipe(area);
}

// Runs `digest` below the padding; true when it succeeded.
template <class Digest>
[[gnu::noinline]] bool below_padding(Digest digest) {
  std::array<std::uint8_t, kPadBytes> pad;
  __asm__ __volatile__("" : : "r"(pad.data()) : "memory");
  const bool ok = digest();
  __asm__ __volatile__("" : : "r"(pad.data()) : "memory");
  return ok;
}

[[gnu::noinline]] bool digest_below_padding(std::uint32_t cost) {
  return below_padding([cost] {
    const password::SaltBytes salt{};
    return password::bcrypt_digest(kMarkedPassword, cost, salt).ok();
  });
}

// Every lane in use, each with the marked password and a salt of its own.
[[gnu::noinline]] bool lane_digests_below_padding() {
  return below_padding([] {
    std::array<password::DigestRequest, password::kMaxLanes> requests{};
    for (std::size_t lane = 0; lane < requests.size(); ++lane) {
      requests[lane] = {.password = kMarkedPassword, .salt = {static_cast<std::uint8_t>(lane)}};
    }
    std::array<password::HashDigest, password::kMaxLanes> digests{};
    const auto cost = password::CheckedCost::check(4);
    if (!cost) {
      return false;
    }
    password::bcrypt_digest_lanes(requests, cost.value(), digests);
    return true;
  });
}

// The stack region below this frame, as seen after a digest ran there.
struct StackScan {
  std::size_t longest_marker_run = 0;
  std::size_t non_zero_bytes = 0;
};

[[gnu::noinline, gnu::no_sanitize_address]] StackScan scan_stack_below() {
  volatile std::uint8_t anchor = 0;
  const volatile std::uint8_t* top = &anchor;
  // Hide where the pointer came from: the scan leaves the object on purpose.
  __asm__("" : "+r"(top));
  StackScan scan;
  std::size_t run = 0;
  for (std::size_t offset = 1; offset <= kStackScanBytes; ++offset) {
    const std::uint8_t byte = top[-static_cast<std::ptrdiff_t>(offset)];
    run = byte == kMarker ? run + 1 : 0;
    scan.longest_marker_run = std::max(scan.longest_marker_run, run);
    scan.non_zero_bytes += byte != 0 ? 1 : 0;
  }
  return scan;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStackIsInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kStackIsInstrumented = true;
#else
constexpr bool kStackIsInstrumented = false;
#endif
#else
constexpr bool kStackIsInstrumented = false;
#endif

// Eight marker bytes in a row could still be chance; any copy of a key
// would be 72. A cipher state is 4168 bytes of which nearly all are non-zero,
// while the frames' return addresses and leftovers come to far fewer.
constexpr std::size_t kChanceMarkerRun = 8;
constexpr std::size_t kLeftoverBytes = 2048;

TEST(SecretWipe, BcryptDigestLeavesNoKeyBytesOnTheStack) {
  if (kStackIsInstrumented) {
    // AddressSanitizer lays frames out its own way and keeps copies of its own.
    GTEST_SKIP() << "the stack scan needs an uninstrumented build";
  }
  clear_stack_region();
  ASSERT_EQ(scan_stack_below().longest_marker_run, 0u);
  ASSERT_TRUE(digest_below_padding(4));
  const StackScan scan = scan_stack_below();
  EXPECT_LT(scan.longest_marker_run, kChanceMarkerRun);
  EXPECT_LT(scan.non_zero_bytes, kLeftoverBytes);
}

TEST(SecretWipe, BcryptDigestLanesLeaveNoKeyBytesOrStatesOnTheStack) {
  if (kStackIsInstrumented) {
    GTEST_SKIP() << "the stack scan needs an uninstrumented build";
  }
  clear_stack_region();
  ASSERT_EQ(scan_stack_below().non_zero_bytes, 0u);
  ASSERT_TRUE(lane_digests_below_padding());
  const StackScan scan = scan_stack_below();
  EXPECT_LT(scan.longest_marker_run, kChanceMarkerRun);
  EXPECT_LT(scan.non_zero_bytes, kLeftoverBytes);
}

}  // namespace
}  // namespace bcrypt_native
