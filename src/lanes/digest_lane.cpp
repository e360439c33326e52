#include "exports/digest_job.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/secure_wipe.h"
#include "password/digest_lanes.h"

namespace bcrypt_native::exports {
namespace {

// libuv's own reading of UV_THREADPOOL_SIZE: 4 when unset, at least 1.
std::size_t pool_threads() noexcept {
  const char* text = std::getenv("UV_THREADPOOL_SIZE");
  if (text == nullptr) {
    return 4;
  }
  const std::string_view view(text);
  std::size_t value = 0;
  std::from_chars(view.data(), view.data() + view.size(), value);
  return std::max<std::size_t>(value, 1);
}

bool lanes_turned_off() noexcept {
  const char* text = std::getenv("BCRYPT_NATIVE_LANES");
  return text != nullptr && std::string_view(text) == "1";
}

// Lanes per computation for the life of the process, set before the first
// job: the CPU's preferred count, or 1 when BCRYPT_NATIVE_LANES=1 turns lanes
// off; and the pool's size from UV_THREADPOOL_SIZE, as libuv reads it.
void configure_once() noexcept {
  static const bool configured = [] {
    const std::size_t lanes = lanes_turned_off() ? 1 : password::preferred_digest_lanes();
    async::configure_lanes(std::min(lanes, password::max_digest_lanes()), pool_threads());
    return true;
  }();
  static_cast<void>(configured);
}

}  // namespace

DigestJob::DigestJob(password::Bytes password, const password::SaltBytes& salt,
                     password::CheckedCost cost) noexcept
    : LaneJob(cost.value(), compute_together, destroy),
      key_(SecretBytes::copy_of(password.first(std::min(password.size(), password::kMaxKeyBytes)))),
      salt_(salt),
      cost_(cost) {}

DigestJob::~DigestJob() { secure_wipe(digest_); }

// All jobs of one key share the cost; one job alone is the core's one-lane
// run, the same that bcrypt_digest makes.
void DigestJob::compute_together(std::span<async::LaneJob* const> jobs) noexcept {
  std::array<password::DigestRequest, password::max_digest_lanes()> requests{};
  std::array<password::HashDigest, password::max_digest_lanes()> digests{};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto& job = static_cast<const DigestJob&>(*jobs[i]);
    requests[i] = {job.key_.bytes(), job.salt_};
  }
  const auto& first = static_cast<const DigestJob&>(*jobs.front());
  password::bcrypt_digest_lanes(std::span(requests).first(jobs.size()), first.cost_,
                                std::span(digests).first(jobs.size()));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    static_cast<DigestJob&>(*jobs[i]).digest_ = digests[i];
  }
  secure_wipe(digests);
}

void DigestJob::destroy(async::LaneJob* job) noexcept {
  Destroy<DigestJob>{}(static_cast<DigestJob*>(job));
}

DigestTicket::DigestTicket(password::Bytes password, const password::SaltBytes& salt,
                           password::CheckedCost cost) noexcept
    : job_(make_owned<DigestJob>(password, salt, cost).release()) {
  configure_once();
  async::list_job(*job_);
}

DigestTicket& DigestTicket::operator=(DigestTicket&& other) noexcept {
  if (this != &other) {
    reset();
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

password::HashDigest& DigestTicket::compute() const noexcept {
  async::compute_in_lanes(*job_);
  return job_->digest();
}

void DigestTicket::reset() noexcept {
  if (job_ != nullptr) {
    async::drop_job(*std::exchange(job_, nullptr));
  }
}

}  // namespace bcrypt_native::exports
