#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory.h"
#include "exports/functions.h"
#include "fake_node_api.h"
#include "js/errors.h"
#include "lanes/lane_board.h"
#include "password/hashing.h"

namespace bcrypt_native::exports {
namespace {

using fake_napi::Env;
using fake_napi::PromiseState;

// hashSync("x", 4, sixteen zero bytes), for verify calls.
constexpr const char* kStoredCost4 = "$2b$04$......................8QPuF36SqwZ1d9QO3taNcRXHOtLxpvS";

// The byte-array arguments of the Promise functions are held by a reference
// until the completion releases the payload.
class AsyncOperations : public testing::Test {
 protected:
  napi_value bytes(const char* text) {
    const std::string_view view(text);
    return env.typed_array(napi_uint8_array, std::vector<std::uint8_t>(view.begin(), view.end()));
  }

  napi_value call(napi_callback callback, std::vector<napi_value> arguments) {
    return env.call(env.function("f", callback), env.undefined(), std::move(arguments));
  }

  Env env;
};

TEST_F(AsyncOperations, ReleasesTheByteArraysOnceSettled) {
  napi_value promise = call(verify_js, {bytes("pw"), bytes("not a hash"), env.undefined()});
  ASSERT_NE(promise, nullptr);
  EXPECT_EQ(env.live_references(), 2);
  env.run_all();
  EXPECT_EQ(promise->promise->state, PromiseState::kResolved);
  EXPECT_FALSE(promise->promise->value->boolean);
  EXPECT_EQ(env.live_references(), 0);
  EXPECT_EQ(env.live_works(), 0);
}

TEST_F(AsyncOperations, AFailedReleaseIsRaisedAfterTheSettlement) {
  struct Case {
    const char* function;
    const char* message;
  };
  for (const Case& c : {Case{"napi_reference_unref", "Failed to unref ArrayBuffer reference"},
                        Case{"napi_delete_reference", "Failed to delete ArrayBuffer reference"}}) {
    SCOPED_TRACE(c.function);
    napi_value promise = call(verify_js, {bytes("pw"), env.string("not a hash"), env.undefined()});
    ASSERT_NE(promise, nullptr);
    env.fail(c.function, 1, napi_generic_failure);
    env.run_all();
    EXPECT_EQ(promise->promise->state, PromiseState::kResolved);
    napi_value raised = env.take_exception();
    ASSERT_NE(raised, nullptr);
    const std::string message = env.string_property(raised, "message").value_or("");
    EXPECT_EQ(message.rfind(c.message, 0), 0U) << message;
    EXPECT_EQ(env.string_property(raised, "code"), "GenericFailure");
    EXPECT_EQ(env.live_works(), 0);
  }
}

TEST_F(AsyncOperations, ACancelledTaskStillReleasesItsByteArray) {
  napi_value signal = env.object();
  napi_value promise = call(hash_js, {bytes("pw"), env.number(4), env.undefined(), signal});
  ASSERT_NE(promise, nullptr);
  env.call(env.property(signal, "onabort"), signal);
  env.run_all();
  ASSERT_EQ(promise->promise->state, PromiseState::kRejected);
  EXPECT_EQ(env.string_property(promise->promise->value, "code"), js::texts::kAbortErrorCode);
  EXPECT_EQ(env.live_references(), 0);
  EXPECT_EQ(env.live_works(), 0);
}

// An abort that cancels queued calls takes their digest jobs off the lane
// board at once, before their completions run, so that no pool thread takes
// them as partners meanwhile; the call without the signal stays listed.
TEST_F(AsyncOperations, AnAbortWithdrawsTheCancelledCallsLaneJobsAtOnce) {
  lanes::configure_lanes_for_testing(4, 1);
  ASSERT_EQ(lanes::listed_jobs_for_testing(), 0U);
  napi_value signal = env.object();
  const napi_value promises[] = {
      call(hash_js, {env.string("a"), env.number(4), env.undefined(), signal}),
      call(verify_js, {env.string("b"), env.string(kStoredCost4), signal}),
      call(hash_js, {env.string("c"), env.number(4)}),
  };
  EXPECT_EQ(lanes::listed_jobs_for_testing(), 3U);
  env.call(env.property(signal, "onabort"), signal);
  EXPECT_EQ(lanes::listed_jobs_for_testing(), 1U);
  env.run_all();
  EXPECT_EQ(promises[0]->promise->state, PromiseState::kRejected);
  EXPECT_EQ(promises[1]->promise->state, PromiseState::kRejected);
  EXPECT_EQ(promises[2]->promise->state, PromiseState::kResolved);
  EXPECT_EQ(lanes::listed_jobs_for_testing(), 0U);
}

TEST_F(AsyncOperations, AFailedRunThrowsFromTheCallAndDropsTheArray) {
  env.fail("napi_queue_async_work", 1, napi_closing);
  EXPECT_EQ(call(hash_js, {bytes("pw"), env.number(4)}), nullptr);
  napi_value raised = env.take_exception();
  ASSERT_NE(raised, nullptr);
  EXPECT_EQ(env.string_property(raised, "message"), "Queue async work failed in run_task");
  EXPECT_EQ(env.string_property(raised, "code"), "Closing");
  EXPECT_EQ(env.live_references(), 0);
  EXPECT_EQ(env.live_works(), 0);
}

// The module's own blocks for one call, from the call until it has settled:
// the password's bytes (and a hash's), the lane job and the task record; a
// new signal adds its registration list and the cell it shares with the task
// (its entry in the registry of live lists takes a place in a table that the
// first signal of the process makes, before the count starts).
TEST_F(AsyncOperations, AllocatesFewBlocksPerCall) {
  const password::SaltBytes salt{};
  const auto stored = password::compute_hash_string(password::Bytes(), 4, salt);
  ASSERT_TRUE(stored.ok());
  const std::string hash(stored.value().view());
  ASSERT_NE(call(hash_js, {env.string("pw"), env.number(4), env.undefined(), env.object()}),
            nullptr);
  env.run_all();
  struct Case {
    const char* name;
    napi_callback callback;
    std::vector<napi_value> arguments;
    std::uint64_t most;
  };
  const Case cases[] = {
      {"hash", hash_js, {env.string("pw"), env.number(4)}, 3},
      {"hash with a new signal",
       hash_js,
       {env.string("pw"), env.number(4), env.undefined(), env.object()},
       5},
      {"verify", verify_js, {env.string(""), env.string(hash.c_str())}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = allocation_count();
    napi_value promise = call(c.callback, c.arguments);
    ASSERT_NE(promise, nullptr);
    env.run_all();
    EXPECT_EQ(promise->promise->state, PromiseState::kResolved);
    EXPECT_LE(allocation_count() - before, c.most);
  }
}

// A string argument of a megabyte is converted only as far as its use reads
// (a password's key, a salt's 16 bytes, a hash string's length) and a few
// bytes more, on every function that takes one; the outcome is that of the
// whole argument.
TEST_F(AsyncOperations, ConvertsAStringOnlyAsFarAsItIsRead) {
  const std::string huge(std::size_t{1} << 20, 'p');
  const auto hash_of = [](std::string_view text, const password::SaltBytes& salt) {
    const auto hashed = password::compute_hash_string(
        password::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 4, salt);
    return hashed.ok() ? std::string(hashed.value().view()) : std::string();
  };
  password::SaltBytes salt_of_p{};
  salt_of_p.fill('p');
  const std::string stored = hash_of(std::string_view(huge).substr(0, password::kMaxKeyBytes), {});
  napi_value zero_salt = env.typed_array(napi_uint8_array, std::vector<std::uint8_t>(16));
  struct Case {
    const char* name;
    napi_callback callback;
    std::vector<napi_value> arguments;
    std::string hashed;  // or, for verification:
    bool matched;
  };
  const Case cases[] = {
      {"hashSync, password",
       hash_sync,
       {env.string(huge), env.number(4), zero_salt},
       stored,
       false},
      {"hashSync, salt",
       hash_sync,
       {env.string("pw"), env.number(4), env.string(huge)},
       hash_of("pw", salt_of_p),
       false},
      {"hash, password", hash_js, {env.string(huge), env.number(4), zero_salt}, stored, false},
      {"verifySync, password", verify_sync, {env.string(huge), env.string(stored)}, "", true},
      {"verifySync, hash", verify_sync, {env.string(huge), env.string(stored + huge)}, "", false},
      {"verify, password", verify_js, {env.string(huge), env.string(stored)}, "", true},
      {"verify, hash", verify_js, {env.string(huge), env.string(stored + huge)}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.largest_string_buffer = 0;
    napi_value result = call(c.callback, c.arguments);
    ASSERT_NE(result, nullptr);
    EXPECT_LE(env.largest_string_buffer, password::kMaxKeyBytes + 8);
    if (result->promise) {
      env.run_all();
      ASSERT_EQ(result->promise->state, PromiseState::kResolved);
      result = result->promise->value;
    }
    if (c.hashed.empty()) {
      EXPECT_EQ(result->boolean, c.matched);
    } else {
      EXPECT_EQ(result->text, c.hashed);
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::exports
