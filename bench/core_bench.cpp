// Times bcrypt_digest against libxcrypt's crypt_rn on the same password and
// salt, alternating the two so that load and clock changes hit both alike.
// Prints one JSON object per line for bench/run.js.
//
//   core_bench compare <cost>... [--runs N]   alternating runs, medians
//   core_bench only <ours|libxcrypt|IMPLEMENTATION> <cost> <runs>
//                                             one side alone, for perf stat
#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_stats.h"
#include "password/bcrypt_base64.h"
#include "password/blowfish_implementation.h"
#include "password/hashing.h"

namespace {

using bcrypt_native::bench::json_list;
using bcrypt_native::bench::median;
using bcrypt_native::password::BlowfishImplementation;
using bcrypt_native::password::SaltBytes;
namespace pw = bcrypt_native::password;

constexpr std::string_view kPassword = "correct horse battery staple";
// Fixed raw salt, so every sample hashes the same input and the two libraries' results can be
// compared as text. Ours takes these bytes directly, libxcrypt takes them encoded by setting_for.
constexpr SaltBytes kSalt = {0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59,
                             0xa7, 0xa2, 0x9a, 0xab, 0xb2, 0xdb, 0xaf, 0xc3};

pw::Bytes password_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()};
}

// Builds the setting string crypt_rn reads: version, two cost digits, then the encoded salt. Cost
// 12 puts '1' and '2' over the zeros at positions 4 and 5, giving "$2b$12$". Two digits are enough
// because cost_of keeps costs within 4 to 31.
std::string setting_for(std::uint32_t cost) {
  std::string setting = "$2b$00$";
  setting[4] = static_cast<char>('0' + cost / 10);
  setting[5] = static_cast<char>('0' + cost % 10);
  // The encoder writes into existing storage, so the string needs its full length first: 16 salt
  // bytes are 128 bits, which take 22 symbols of 6 bits.
  std::string symbols(pw::encoded_length(pw::kSaltBytes, pw::Padding::kUnpadded), '\0');
  pw::encode_bcrypt_base64(kSalt, pw::Padding::kUnpadded, symbols);
  return setting + symbols;
}

// Returns the whole hash string rather than the bare digest, so that it can be compared directly
// with crypt_rn's output. A failed digest gives an empty string.
std::string ours(const BlowfishImplementation& blowfish, std::uint32_t cost) {
  const auto digest = pw::bcrypt_digest_with(blowfish, password_bytes(), cost, kSalt);
  if (!digest) {
    return {};
  }
  return std::string(
      pw::format_hash_string(pw::BcryptVersion::k2b, cost, kSalt, digest.value()).view());
}

std::string libxcrypt(std::uint32_t cost) {
  // Allocated and zeroed once, then reused, so later samples do not pay for it. The hash crypt_rn
  // returns lies inside this buffer and the next call overwrites it, hence the copy on return.
  static auto data = std::make_unique<crypt_data>();
  const std::string setting = setting_for(cost);
  const char* hash =
      crypt_rn(std::string(kPassword).c_str(), setting.c_str(), data.get(), sizeof(*data));
  return hash == nullptr ? std::string() : std::string(hash);
}

// Seconds per call; cheap costs are repeated so that one sample lasts tens of
// milliseconds, as the higher ones do.
template <class F>
double seconds_of(F&& run, std::uint32_t cost, std::string& result) {
  // Each cost step doubles the work, so cost 4 runs 64 times, cost 9 twice, and 10 or more once.
  // Dividing by the count below gives the time of one call.
  const int repeats = cost < 10 ? 1 << (10 - cost) : 1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    result = run();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / repeats;
}

// Ours (the active implementation), every other supported one, then
// libxcrypt, in turn, `runs` times; the first round warms up and is dropped.
void compare(std::uint32_t cost, int runs) {
  // The active implementation must stay at index 0: the "active" name and the ratio are both read
  // from there. The loop skips it by address so that it is not timed twice.
  std::vector<const BlowfishImplementation*> sides;
  sides.push_back(&pw::active_blowfish());
  for (const BlowfishImplementation* blowfish : pw::blowfish_implementations()) {
    if (blowfish != &pw::active_blowfish() && pw::blowfish_supported(*blowfish)) {
      sides.push_back(blowfish);
    }
  }
  std::vector<std::vector<double>> times(sides.size());
  std::vector<double> peer_times;
  bool identical = true;
  std::string reference;
  std::string result;
  // One round more than asked: with runs = 5 there are six rounds and five samples a side. Round 0
  // is left out of the times, but its hashes are still compared.
  for (int run = 0; run <= runs; ++run) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const double t = seconds_of([&] { return ours(*sides[i], cost); }, cost, result);
      // The reference is empty only until libxcrypt has first run, so in round 0 there is nothing
      // to compare with yet. From round 1 each side is checked against the previous libxcrypt
      // hash.
      identical = identical && (reference.empty() || result == reference);
      if (run > 0) times[i].push_back(t);
    }
    const double t = seconds_of([&] { return libxcrypt(cost); }, cost, reference);
    // Here result still holds the last side's hash. An empty reference counts as a mismatch,
    // otherwise two failures would pass as equal.
    identical = identical && result == reference && !reference.empty();
    if (run > 0) peer_times.push_back(t);
  }
  std::printf("{\"cost\":%u,\"active\":\"%.*s\",\"identical\":%s,\"libxcrypt\":%s", cost,
              static_cast<int>(sides[0]->name.size()), sides[0]->name.data(),
              identical ? "true" : "false", json_list(peer_times).c_str());
  std::printf(",\"implementations\":{");
  for (std::size_t i = 0; i < sides.size(); ++i) {
    std::printf("%s\"%.*s\":%s", i == 0 ? "" : ",", static_cast<int>(sides[i]->name.size()),
                sides[i]->name.data(), json_list(times[i]).c_str());
  }
  // Below 1 means the active implementation is faster: medians of 0.05 s and 0.10 s print 0.5000.
  // Both lists need at least one sample, which main ensures by raising runs to 1.
  std::printf("},\"ratio\":%.4f}\n", median(times[0]) / median(peer_times));
}

const BlowfishImplementation* implementation_named(std::string_view name) {
  if (name == "ours") return &pw::active_blowfish();
  for (const BlowfishImplementation* blowfish : pw::blowfish_implementations()) {
    if (blowfish->name == name && pw::blowfish_supported(*blowfish)) return blowfish;
  }
  return nullptr;
}

int only(std::string_view side, std::uint32_t cost, int runs) {
  const BlowfishImplementation* blowfish = implementation_named(side);
  if (side != "libxcrypt" && blowfish == nullptr) {
    std::fprintf(stderr, "unknown or unsupported implementation %.*s\n",
                 static_cast<int>(side.size()), side.data());
    return 2;
  }
  std::string result;
  for (int run = 0; run < runs; ++run) {
    // A null implementation can only mean "libxcrypt" here, as the check above has returned for
    // other unknown names.
    result = blowfish != nullptr ? ours(*blowfish, cost) : libxcrypt(cost);
  }
  std::printf("{\"side\":\"%.*s\",\"cost\":%u,\"runs\":%d,\"hash\":\"%s\"}\n",
              static_cast<int>(side.size()), side.data(), cost, runs, result.c_str());
  return result.empty() ? 1 : 0;
}

// Text that is no number, or a cost outside 4 to 31, quietly becomes 4: both "abc" and "40" give
// 4.
std::uint32_t cost_of(const char* text) {
  const long cost = std::strtol(text, nullptr, 10);
  return cost >= 4 && cost <= 31 ? static_cast<std::uint32_t>(cost) : 4;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "only") {
    return only(args[1], cost_of(argv[3]), std::max(1, std::atoi(argv[4])));
  }
  if (args.size() >= 2 && args[0] == "compare") {
    int runs = 5;
    std::vector<std::uint32_t> costs;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--runs" && i + 1 < args.size()) {
        // args leaves out the program name, so args[i] is argv[i + 1] and the number after
        // "--runs" is argv[i + 2]. The extra increment keeps that number from being read as a
        // cost.
        runs = std::max(1, std::atoi(argv[i + 2]));
        ++i;
      } else {
        costs.push_back(cost_of(argv[i + 1]));
      }
    }
    // Runs only after the whole line is parsed, so "--runs" applies to costs on either side of it.
    for (std::uint32_t cost : costs) compare(cost, runs);
    return 0;
  }
  std::fprintf(stderr,
               "usage: core_bench compare <cost>... [--runs N] | only <side> <cost> <runs>\n");
  return 2;
}
