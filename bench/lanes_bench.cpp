// Interleaved EksBlowfish lanes: for every supported Blowfish implementation
// and 1..kMaxLanes lanes, the time of one Blowfish round per lane and the
// digests per second relative to one lane. The lane counts and
// implementations take turns within each run so that load and clock changes
// hit them alike; medians over the runs, and the fastest run ("best_"), which
// a busy machine disturbs least. One JSON object per line, then one per
// implementation with its lane_sixteenths: the time of k lanes in sixteenths
// of one lane's (medians), the figures its BlowfishImplementation carries for
// the pool's lane board. Measure those with every core the pool would use
// running a copy (bench/lanes_table.js does).
//
//   lanes_bench [cost] [--runs N]      (cost 10, 5 runs by default)
//
// Cycles are time-stamp counter ticks: the counter runs at a fixed rate
// (printed as tsc_ghz), which equals the core clock only when the core runs
// at its base frequency; ns per round is the figure to compare across
// machines. core_ghz is the core's own clock while it runs, timed on a chain
// of dependent adds (one cycle each) right after the lanes; core cycles are
// ns times core_ghz.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "bench_stats.h"
#include "password/blowfish_implementation.h"
#include "password/digest_lanes.h"
#include "password/hashing.h"

namespace {

using bcrypt_native::bench::json_list;
using bcrypt_native::bench::median;
namespace pw = bcrypt_native::password;

constexpr std::size_t kMaxLanes = pw::kMaxLanes;
constexpr std::uint64_t kEnciphersPerExpansion =
    (pw::kPArrayWords + pw::kSBoxCount * pw::kSBoxWords) / 2;
constexpr std::uint64_t kMagicEnciphers = 64 * 3;
constexpr std::uint64_t kRoundsPerEncipher = 16;

// Every Blowfish round one lane runs for one digest.
std::uint64_t rounds_per_lane(std::uint32_t cost) {
  const std::uint64_t expansions = (std::uint64_t{2} << cost) + 1;
  return (expansions * kEnciphersPerExpansion + kMagicEnciphers) * kRoundsPerEncipher;
}

std::uint64_t ticks() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return 0;
#endif
}

struct Sample {
  double seconds;
  double ticks;
};

// Distinct passwords and salts for the lanes, so that no two states agree.
struct LaneInputs {
  std::vector<std::string> passwords;
  std::vector<pw::DigestRequest> requests;
  LaneInputs() : passwords(kMaxLanes) {
    for (std::size_t lane = 0; lane < kMaxLanes; ++lane) {
      passwords[lane] = "lane " + std::to_string(lane) + " correct horse battery staple";
      pw::SaltBytes salt{};
      salt.fill(static_cast<std::uint8_t>(0x31 * (lane + 1)));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(passwords[lane].data());
      requests.push_back({.password = pw::Bytes(bytes, passwords[lane].size()), .salt = salt});
    }
  }
};

// The core's clock: a chain of dependent adds, one cycle each, timed.
double core_ghz() {
#if defined(__x86_64__)
  constexpr std::uint64_t kIterations = 50'000'000;
  constexpr std::uint64_t kAddsPerIteration = 16;
  std::uint64_t value = 0;
  std::uint64_t left = kIterations;
  const auto start = std::chrono::steady_clock::now();
  asm volatile(
      "1:\n\t"
      ".rept 16\n\t"
      "add $1, %0\n\t"
      ".endr\n\t"
      "dec %1\n\t"
      "jnz 1b"
      : "+r"(value), "+r"(left));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(kIterations * kAddsPerIteration) / elapsed.count() / 1e9;
#else
  return 0;
#endif
}

Sample time_lanes(const pw::BlowfishImplementation& blowfish, const LaneInputs& inputs,
                  std::size_t lanes, pw::CheckedCost cost, std::vector<pw::HashDigest>& out) {
  out.assign(lanes, pw::HashDigest{});
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t first_tick = ticks();
  pw::bcrypt_digest_lanes_with(blowfish, std::span(inputs.requests).first(lanes), cost, out);
  const std::uint64_t last_tick = ticks();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {.seconds = elapsed.count(), .ticks = static_cast<double>(last_tick - first_tick)};
}

// Whether every lane gave what the single computation gives.
bool lanes_match_single(const pw::BlowfishImplementation& blowfish, const LaneInputs& inputs,
                        std::uint32_t cost, const std::vector<pw::HashDigest>& out) {
  for (std::size_t lane = 0; lane < out.size(); ++lane) {
    const pw::DigestRequest& request = inputs.requests[lane];
    const auto single = pw::bcrypt_digest_with(blowfish, request.password, cost, request.salt);
    if (!single || single.value() != out[lane]) return false;
  }
  return true;
}

struct Series {
  const pw::BlowfishImplementation* blowfish;
  std::size_t lanes;
  std::vector<double> seconds;
  std::vector<double> ticks;
  bool identical = true;
};

void report(const Series& series, const Series& one_lane, std::uint32_t cost, double core) {
  const double per_lane = static_cast<double>(rounds_per_lane(cost) * series.lanes);
  const double seconds = median(series.seconds);
  const double tick_count = median(series.ticks);
  const double speedup = static_cast<double>(series.lanes) * median(one_lane.seconds) / seconds;
  const double best = *std::min_element(series.seconds.begin(), series.seconds.end());
  const double best_one_lane = *std::min_element(one_lane.seconds.begin(), one_lane.seconds.end());
  const double best_speedup = static_cast<double>(series.lanes) * best_one_lane / best;
  std::printf(
      "{\"implementation\":\"%.*s\",\"lanes\":%zu,\"cost\":%u,\"identical\":%s,"
      "\"ns_per_round_per_lane\":%.4f,\"cycles_per_round_per_lane\":%.3f,"
      "\"throughput_vs_one_lane\":%.3f,\"best_ns_per_round_per_lane\":%.4f,"
      "\"best_throughput_vs_one_lane\":%.3f,\"tsc_ghz\":%.3f,\"core_ghz\":%.3f,"
      "\"core_cycles_per_round_per_lane\":%.3f,\"seconds\":%s}\n",
      static_cast<int>(series.blowfish->name.size()), series.blowfish->name.data(), series.lanes,
      cost, series.identical ? "true" : "false", seconds * 1e9 / per_lane, tick_count / per_lane,
      speedup, best * 1e9 / per_lane, best_speedup, tick_count / seconds / 1e9, core,
      seconds * 1e9 / per_lane * core, json_list(series.seconds).c_str());
}

void run(std::uint32_t cost, int runs) {
  const auto checked = pw::CheckedCost::check(cost);
  if (!checked) return;
  const LaneInputs inputs;
  std::vector<Series> all;
  for (const pw::BlowfishImplementation* blowfish : pw::blowfish_implementations()) {
    if (!pw::blowfish_supported(*blowfish)) continue;
    for (std::size_t lanes = 1; lanes <= kMaxLanes; ++lanes) {
      all.push_back({.blowfish = blowfish, .lanes = lanes, .seconds = {}, .ticks = {}});
    }
  }
  std::vector<pw::HashDigest> out;
  std::vector<double> clocks;
  // Run 0 warms up and checks the digests; it is not counted.
  for (int round = 0; round <= runs; ++round) {
    for (Series& series : all) {
      const Sample sample =
          time_lanes(*series.blowfish, inputs, series.lanes, checked.value(), out);
      if (round == 0) {
        series.identical = lanes_match_single(*series.blowfish, inputs, cost, out);
        continue;
      }
      series.seconds.push_back(sample.seconds);
      series.ticks.push_back(sample.ticks);
    }
    if (round > 0) {
      clocks.push_back(core_ghz());
    }
  }
  const double core = clocks.empty() ? 0 : median(clocks);
  for (const Series& series : all) {
    report(series, all[&series - all.data() - (series.lanes - 1)], cost, core);
  }
  for (std::size_t first = 0; first < all.size(); first += kMaxLanes) {
    const double one_lane = median(all[first].seconds);
    std::vector<double> sixteenths(kMaxLanes + 1, 0.0);
    for (std::size_t k = 1; k <= kMaxLanes; ++k) {
      sixteenths[k] = 16 * median(all[first + k - 1].seconds) / one_lane;
    }
    const std::string_view name = all[first].blowfish->name;
    std::printf("{\"implementation\":\"%.*s\",\"cost\":%u,\"lane_sixteenths\":%s}\n",
                static_cast<int>(name.size()), name.data(), cost, json_list(sixteenths).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t cost = 10;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      cost = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (cost < pw::kMinCost || cost > pw::kMaxCost) {
    std::fprintf(stderr, "usage: lanes_bench [cost 4..31] [--runs N]\n");
    return 2;
  }
  run(cost, runs);
  return 0;
}
