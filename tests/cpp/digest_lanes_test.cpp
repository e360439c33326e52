// Digests computed in lanes are the single computation's digests, whatever
// the lane count, the lane a request sits in and the requests beside it, on
// every Blowfish implementation this CPU runs.
#include "password/digest_lanes.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "password/blowfish_implementation.h"
#include "reference_vectors.h"
#include "test_bytes.h"

namespace bcrypt_native::password {
namespace {

using testing::ByteVector;
using testing::load_reference_vectors;
using testing::ReferenceVector;

// One parameter of the suite. The pointer refers to an entry of blowfish_implementations() and
// owns nothing, so that entry has to outlive the registered tests.
struct LaneSetup {
  const BlowfishImplementation* blowfish;
  std::size_t lanes;
};

// Names the setup in test output instead of its bytes.
void PrintTo(const LaneSetup& setup, std::ostream* out) {
  *out << setup.blowfish->name << " in " << setup.lanes << " lanes";
}

// Pairs each implementation with each lane count from 1 to kMaxLanes, so two implementations and
// six lanes would give twelve setups. Implementations this CPU cannot run are listed too; SetUp()
// skips them, which keeps them visible in the test report.
std::vector<LaneSetup> every_lane_setup() {
  std::vector<LaneSetup> setups;
  for (const BlowfishImplementation* blowfish : blowfish_implementations()) {
    for (std::size_t lanes = 1; lanes <= kMaxLanes; ++lanes) {
      setups.push_back({blowfish, lanes});
    }
  }
  return setups;
}

// Uses EXPECT_TRUE because the ASSERT_ macros can only be used in functions returning void. After
// a refused cost the test is marked as failed and goes on with kMinCost, so the caller still gets
// a valid CheckedCost.
CheckedCost checked(std::uint32_t cost) {
  const Result<CheckedCost, CostOutOfRange> result = CheckedCost::check(cost);
  EXPECT_TRUE(result.ok()) << cost;
  return result.ok() ? result.value() : CheckedCost::check(kMinCost).value();
}

// The digests are sized to the requests before the call, since the lane function accepts only one
// digest per request. The caller must pass 1 to kMaxLanes requests; the death test at the end
// holds both rules.
std::vector<HashDigest> digests_in_lanes(const BlowfishImplementation& blowfish,
                                         const std::vector<DigestRequest>& requests,
                                         std::uint32_t cost) {
  std::vector<HashDigest> digests(requests.size());
  bcrypt_digest_lanes_with(blowfish, requests, checked(cost), digests);
  return digests;
}

// Gives the expected value for one lane, computed alone on the same implementation. A failed
// computation is recorded as a test failure and yields a value-initialised digest, so a comparison
// in the caller can still be made.
HashDigest single_digest(const BlowfishImplementation& blowfish, const DigestRequest& request,
                         std::uint32_t cost) {
  const auto digest = bcrypt_digest_with(blowfish, request.password, cost, request.salt);
  EXPECT_TRUE(digest.ok());
  return digest.ok() ? digest.value() : HashDigest{};
}

class DigestLanes : public ::testing::TestWithParam<LaneSetup> {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps googletest from running the test body, so no instruction the CPU
    // lacks is reached.
    if (!blowfish_supported(*GetParam().blowfish)) {
      GTEST_SKIP() << GetParam().blowfish->name << " needs CPU features this machine lacks";
    }
  }
  const BlowfishImplementation& blowfish() const { return *GetParam().blowfish; }
  std::size_t lanes() const { return GetParam().lanes; }
};

// The vectors of each cost in turn fill the lanes, shifted by one from batch
// to batch, so that every vector passes through every lane position beside
// other vectors of its cost.
TEST_P(DigestLanes, EveryReferenceVectorInEveryLanePosition) {
  // All lanes of one batch share a single cost, so vectors can only sit side by side with others
  // of the same cost.
  std::map<std::uint32_t, std::vector<ReferenceVector>> by_cost;
  for (ReferenceVector& vector : load_reference_vectors()) {
    by_cost[vector.cost].push_back(std::move(vector));
  }
  // Without this check an empty set of vectors would pass, as the loops below would compare
  // nothing.
  ASSERT_FALSE(by_cost.empty());
  for (const auto& [cost, vectors] : by_cost) {
    for (std::size_t first = 0; first < vectors.size(); ++first) {
      std::vector<DigestRequest> requests;
      std::vector<const ReferenceVector*> in_lane;
      for (std::size_t lane = 0; lane < lanes(); ++lane) {
        // The index wraps, so a group smaller than the lane count repeats its vectors: with 3
        // vectors, 4 lanes and first = 2, the lanes hold vectors 2, 0, 1, 2.
        const ReferenceVector& vector = vectors[(first + lane) % vectors.size()];
        requests.push_back({.password = vector.password, .salt = vector.salt});
        in_lane.push_back(&vector);
      }
      const std::vector<HashDigest> digests = digests_in_lanes(blowfish(), requests, cost);
      for (std::size_t lane = 0; lane < lanes(); ++lane) {
        // Each digest is formatted with the salt of the vector placed in that lane, so a digest
        // written to a neighbour's slot shows up as a wrong hash.
        EXPECT_EQ(
            format_hash_string(BcryptVersion::k2b, cost, in_lane[lane]->salt, digests[lane]).view(),
            in_lane[lane]->hash)
            << "line " << in_lane[lane]->line << " in lane " << lane;
      }
    }
  }
}

// Passwords either side of the 72-byte key limit and the empty one, with a
// salt of their own or a shared one, in every order the rotation gives.
TEST_P(DigestLanes, MixedPasswordLengthsEachGiveTheirSingleDigest) {
  // The 72-byte and 73-byte runs of 'q' agree in their first 72 bytes, while the run of 'r'
  // differs throughout. There are five passwords, so with six lanes the first one appears twice in
  // a batch.
  const std::vector<ByteVector> passwords = {ByteVector{}, ByteVector(71, 'q'), ByteVector(72, 'q'),
                                             ByteVector(73, 'q'), ByteVector(73, 'r')};
  for (const bool shared_salt : {false, true}) {
    for (std::size_t first = 0; first < passwords.size(); ++first) {
      std::vector<DigestRequest> requests;
      for (std::size_t lane = 0; lane < lanes(); ++lane) {
        const std::size_t index = (first + lane) % passwords.size();
        SaltBytes salt{};
        // Own salts follow the password and not the lane: indexes 0 to 4 give the bytes 0x11 to
        // 0x55, none of which equals the shared 0x5C.
        salt.fill(static_cast<std::uint8_t>(shared_salt ? 0x5C : 0x11 * (index + 1)));
        requests.push_back({.password = passwords[index], .salt = salt});
      }
      const std::vector<HashDigest> digests = digests_in_lanes(blowfish(), requests, 5);
      for (std::size_t lane = 0; lane < lanes(); ++lane) {
        EXPECT_EQ(digests[lane], single_digest(blowfish(), requests[lane], 5))
            << "password of " << requests[lane].password.size() << " bytes in lane " << lane
            << (shared_salt ? ", shared salt" : "");
      }
    }
  }
}

// A run that gives up one request, before its first stretch or after one
// of its two, still gives every other request its single digest, wherever
// the dropped request and the moved lanes sat; the dropped one is not
// written.
TEST_P(DigestLanes, DroppingARequestPartWayLeavesTheOthersTheirDigests) {
  constexpr std::uint32_t kCost = 6;  // 64 rounds: two stretches
  // Ties the cost to the stretch length: 2^6 = 64 rounds are two stretches of 32. If the stretch
  // length changes, the build fails here instead of the drop silently landing at another point of
  // the run.
  static_assert(std::uint64_t{1} << kCost == 2 * DigestLaneRun::kRoundsPerStretch);
  std::vector<ByteVector> passwords;
  std::vector<DigestRequest> requests;
  for (std::size_t lane = 0; lane < lanes(); ++lane) {
    // Length and content both depend on the lane: lane 0 gets "aaa", lane 1 "bbbb". The vector is
    // filled completely before the first request is built from it, so its growth cannot move a
    // password a request was made from.
    passwords.push_back(ByteVector(lane + 3, static_cast<std::uint8_t>('a' + lane)));
  }
  for (std::size_t lane = 0; lane < lanes(); ++lane) {
    SaltBytes salt{};
    salt.fill(static_cast<std::uint8_t>(0x21 * (lane + 1)));
    requests.push_back({.password = passwords[lane], .salt = salt});
  }
  for (std::size_t dropped = 0; dropped < lanes(); ++dropped) {
    // Zero drops the request before any round has run, one drops it halfway, after 32 of the 64
    // rounds.
    for (const std::size_t stretches_before : {0U, 1U}) {
      DigestLaneRun run(blowfish(), requests, checked(kCost));
      for (std::size_t i = 0; i < stretches_before; ++i) {
        ASSERT_TRUE(run.advance());
      }
      run.drop(dropped);
      // The second drop of the same request is deliberate: it must change nothing.
      run.drop(dropped);
      while (run.advance()) {
      }
      // Fills all slots beforehand, so that the slot of the dropped request can be seen to keep
      // this value after finish().
      const HashDigest untouched{0x5A};
      std::vector<HashDigest> digests(lanes(), untouched);
      run.finish(digests);
      for (std::size_t lane = 0; lane < lanes(); ++lane) {
        // Requests are addressed by their index in `requests` for the whole run, even when their
        // state has moved to another lane.
        EXPECT_EQ(run.kept(lane), lane != dropped);
        EXPECT_EQ(digests[lane],
                  lane == dropped ? untouched : single_digest(blowfish(), requests[lane], kCost))
            << "lane " << lane << " with " << dropped << " dropped after " << stretches_before;
      }
    }
  }
}

// Dropping every request ends the run at once.
TEST_P(DigestLanes, ARunWithEveryRequestDroppedRunsNoRounds) {
  const ByteVector password = {'y'};
  const std::vector<DigestRequest> requests(lanes(), {.password = password, .salt = SaltBytes{}});
  // Cost 31 stands for 2^31 rounds, so a run that failed to stop would be noticed by its duration
  // as well as by the checks.
  DigestLaneRun run(blowfish(), requests, checked(31));
  for (std::size_t lane = 0; lane < lanes(); ++lane) {
    run.drop(lane);
  }
  EXPECT_FALSE(run.advance());
  std::vector<HashDigest> digests(lanes());
  run.finish(digests);
  EXPECT_EQ(digests, std::vector<HashDigest>(lanes()));
}

// googletest accepts only letters, digits and underscores in these names and requires them to be
// unique, which the implementation names have to respect.
INSTANTIATE_TEST_SUITE_P(Every, DigestLanes, ::testing::ValuesIn(every_lane_setup()),
                         [](const ::testing::TestParamInfo<LaneSetup>& info) {
                           return std::string(info.param.blowfish->name) + "_" +
                                  std::to_string(info.param.lanes) + "_lanes";
                         });

TEST(DigestLaneCounts, SixLanesAtMost) { EXPECT_EQ(kMaxLanes, 6U); }

// Covers the entry points that pick the implementation themselves, so it takes no parameter. The
// plain TEST can share the suite name because the parameterised tests are registered as
// Every/DigestLanes.
TEST(DigestLanes, TheActiveImplementationComputesThem) {
  const ByteVector password = {'x'};
  const std::vector<DigestRequest> requests(2, {.password = password, .salt = SaltBytes{}});
  std::vector<HashDigest> digests(2);
  bcrypt_digest_lanes(requests, checked(4), digests);
  const auto single = bcrypt_digest(password, 4, SaltBytes{});
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(digests[0], single.value());
  EXPECT_EQ(digests[1], single.value());
}

TEST(CheckedCost, AcceptsExactlyFourToThirtyOne) {
  // The values just outside the range, 3 and 32, and the extremes of the type; the error must
  // carry the refused cost unchanged.
  for (const std::uint32_t cost : {0U, 3U, 32U, 4294967295U}) {
    const auto result = CheckedCost::check(cost);
    ASSERT_FALSE(result.ok()) << cost;
    EXPECT_EQ(result.error().cost, cost);
  }
  for (const std::uint32_t cost : {4U, 12U, 31U}) {
    const auto result = CheckedCost::check(cost);
    ASSERT_TRUE(result.ok()) << cost;
    EXPECT_EQ(result.value().value(), cost);
  }
}

TEST(DigestLanesDeathTest, TakesOneToSixRequestsAndAsManyDigests) {
  const ByteVector password = {'x'};
  const std::vector<DigestRequest> seven(kMaxLanes + 1,
                                         {.password = password, .salt = SaltBytes{}});
  std::vector<HashDigest> digests(kMaxLanes + 1);
  const CheckedCost cost = checked(4);
  // Both spans are empty and so match in length, which leaves the number of requests as the only
  // reason to die. The next call does the same with seven of each; the last has a valid number of
  // requests but one digest too many.
  EXPECT_DEATH(bcrypt_digest_lanes(std::span(seven).first(0), cost, std::span(digests).first(0)),
               "1 to kMaxLanes requests");
  EXPECT_DEATH(bcrypt_digest_lanes(seven, cost, digests), "1 to kMaxLanes requests");
  EXPECT_DEATH(bcrypt_digest_lanes(std::span(seven).first(2), cost, std::span(digests).first(3)),
               "one digest per request");
}

}  // namespace
}  // namespace bcrypt_native::password
