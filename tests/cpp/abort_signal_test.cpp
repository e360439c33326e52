#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/task_runner.h"
#include "exports/functions.h"
#include "fake_node_api.h"
#include "js/errors.h"

namespace bcrypt_native::async {
namespace {

using fake_napi::Env;
using fake_napi::PromiseState;

// genSalt(4, "2b", signal) through the exported function: a task that
// registers on the signal and whose work is cheap to run.
class AbortSignal : public testing::Test {
 protected:
  napi_value gen_salt(const char* version = "2b") {
    napi_value promise =
        env.call(gen_salt_function, env.undefined(), {env.number(4), env.string(version), signal});
    EXPECT_EQ(env.pending_exception, nullptr);
    return promise;
  }

  napi_value abort() { return env.call(env.property(signal, "onabort"), signal); }

  void expect_aborted(napi_value promise) const {
    ASSERT_EQ(promise->promise->state, PromiseState::kRejected);
    EXPECT_EQ(env.string_property(promise->promise->value, "message"), js::texts::kAbortErrorName);
  }

  static void expect_resolved(napi_value promise) {
    EXPECT_EQ(promise->promise->state, PromiseState::kResolved);
  }

  // The error that a call left pending.
  [[nodiscard]] std::string raised_message() {
    napi_value raised = env.take_exception();
    return raised == nullptr ? "(nothing raised)"
                             : env.string_property(raised, "message").value_or("");
  }

  Env env;
  napi_value gen_salt_function = env.function("genSalt", exports::gen_salt_js);
  napi_value signal = env.object();
};

TEST_F(AbortSignal, UndefinedOrNullIsNoSignal) {
  for (napi_value value : {env.undefined(), env.null()}) {
    auto converted = convert_signal(&env, value);
    ASSERT_TRUE(converted.ok());
    EXPECT_FALSE(converted.value().has_value());
  }
  EXPECT_EQ(env.calls("napi_remove_wrap"), 0);
  EXPECT_EQ(env.calls("napi_wrap"), 0);
}

TEST_F(AbortSignal, InstallsAnOnabortFunctionOverTheUsersHandler) {
  napi_value users = env.function("mine", on_abort);
  env.set_property(signal, "onabort", users);
  auto converted = convert_signal(&env, signal);
  ASSERT_TRUE(converted.ok() && converted.value().has_value());
  napi_value handler = env.property(signal, "onabort");
  EXPECT_NE(handler, users);
  EXPECT_EQ(handler->type, napi_function);
  EXPECT_EQ(env.string_property(handler, "name"), "onabort");
  EXPECT_EQ(*converted.value()->abort, AbortState::kPending);
}

TEST_F(AbortSignal, AFailedConversionStepGivesItsError) {
  struct Case {
    const char* function;  // the failing call; none for a value that cannot be wrapped
    bool number_signal;
    std::string_view message;
    const char* code;
  };
  const Case cases[] = {
      {"napi_typeof", false, js::texts::kOptionalProbeFailed, "QueueFull"},
      {"napi_wrap", false, js::texts::kWrapSignalFailed, "QueueFull"},
      {nullptr, true, js::texts::kWrapSignalFailed, "ObjectExpected"},
      {"napi_create_function", false, "", "QueueFull"},
      {"napi_set_named_property", false, "", "QueueFull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function != nullptr ? c.function : "a number");
    Env host;
    if (c.function != nullptr) {
      host.fail(c.function, 1, napi_queue_full);
    }
    auto converted = convert_signal(&host, c.number_signal ? host.number(1) : host.object());
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().reason(), c.message);
    EXPECT_EQ(js::status_name(converted.error().status()), c.code);
  }
}

TEST_F(AbortSignal, CancelsEveryQueuedTaskInCallOrder) {
  const std::vector<napi_value> promises = {gen_salt(), gen_salt(), gen_salt()};
  EXPECT_EQ(abort()->type, napi_undefined);
  EXPECT_EQ(env.pending_exception, nullptr);
  EXPECT_EQ(env.calls("napi_cancel_async_work"), 3);
  env.run_all();
  for (napi_value promise : promises) {
    expect_aborted(promise);
  }
  EXPECT_EQ(env.live_works(), 0);
}

TEST_F(AbortSignal, AFailedCancelLeavesTheTaskToSettle) {
  const std::vector<napi_value> promises = {gen_salt(), gen_salt(), gen_salt()};
  env.fail("napi_cancel_async_work", 2, napi_generic_failure);
  abort();
  env.run_all();
  expect_aborted(promises[0]);
  expect_resolved(promises[1]);
  expect_aborted(promises[2]);
}

// A host may report a cancel as done and still run the work and complete it
// as finished (Deno does): the call the signal cancelled still rejects with
// the AbortError, not with whatever its computation gave.
TEST_F(AbortSignal, AWorkRunAfterItsCancelSucceededStillRejectsWithTheAbortError) {
  napi_value queued = gen_salt();
  env.fail("napi_cancel_async_work", 1, napi_ok);  // answers ok, cancels nothing
  abort();
  env.run_all();
  expect_aborted(queued);
  EXPECT_EQ(env.string_property(queued->promise->value, "code"), "Cancelled");
  EXPECT_EQ(env.live_works(), 0);
}

TEST_F(AbortSignal, SkipsCompleteAndAbortedTasksAndGoesOn) {
  napi_value first = gen_salt();
  napi_value completed = gen_salt();
  napi_value third = gen_salt();
  env.run(env.queue[1]);
  expect_resolved(completed);
  abort();  // cancels the first and the third
  EXPECT_EQ(env.calls("napi_cancel_async_work"), 2);
  napi_value last = gen_salt();
  abort();  // only the last is still pending
  EXPECT_EQ(env.calls("napi_cancel_async_work"), 3);
  env.run_all();
  expect_aborted(first);
  expect_resolved(completed);
  expect_aborted(third);
  expect_aborted(last);
}

TEST_F(AbortSignal, ACallThatFailedAfterRegisteringIsLeftAlone) {
  env.call(gen_salt_function, env.undefined(), {env.number(4), env.string("zz"), signal});
  EXPECT_NE(env.take_exception(), nullptr);  // the version is refused after the signal
  napi_value queued = gen_salt();
  abort();
  EXPECT_EQ(env.pending_exception, nullptr);
  env.run_all();
  expect_aborted(queued);
}

TEST_F(AbortSignal, OnabortRaisesWhatFails) {
  struct Case {
    const char* function;  // none: a receiver without a registration list
    std::string_view message;
  };
  const Case cases[] = {
      {"napi_get_cb_info", js::texts::kOnabortCallbackInfoFailed},
      {nullptr, js::texts::kUnwrapSignalFailed},
      {"napi_get_undefined", js::texts::kOnabortUndefinedFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function != nullptr ? c.function : "no list");
    napi_value receiver = env.object();
    if (c.function != nullptr) {
      ASSERT_TRUE(convert_signal(&env, receiver).ok());
      env.fail(c.function, 1, napi_generic_failure);
    }
    napi_value handler = env.function("onabort", on_abort);
    EXPECT_EQ(env.call(handler, receiver), nullptr);
    EXPECT_EQ(raised_message(), c.message);
  }
}

TEST_F(AbortSignal, AForeignWrapIsNoRegistrationList) {
  std::uint64_t foreign = 0;
  ASSERT_EQ(napi_wrap(&env, signal, &foreign, nullptr, nullptr, nullptr), napi_ok);
  EXPECT_EQ(env.call(env.function("onabort", on_abort), signal), nullptr);
  EXPECT_EQ(raised_message(), js::texts::kUnwrapSignalFailed);
}

// Once napi_wrap has succeeded the list belongs to the object: no step
// failing around it (as every step does while a worker is being terminated)
// frees it, and the object's finalizer frees it once, at the end.
TEST_F(AbortSignal, AFailureAroundTheWrapNeverFreesAWrappedList) {
  const std::pair<const char*, bool> cases[] = {
      {"napi_wrap", false},  // the wrap itself refused: nothing is attached
      {"napi_create_function", true},
      {"napi_set_named_property", true},
  };
  for (const auto& [failing, stays_wrapped] : cases) {
    SCOPED_TRACE(failing);
    Env host;
    napi_value object = host.object();
    host.fail(failing, 1, napi_pending_exception);
    host.fail("napi_remove_wrap", 1, napi_pending_exception);
    EXPECT_FALSE(convert_signal(&host, object).ok());
    EXPECT_EQ(object->wrap.has_value(), stays_wrapped);
    EXPECT_EQ(registration_count(&host, object), 0U);
  }
}

// A call whose "onabort" could not be installed takes its registration back
// (a throwing setter must not leave an entry per call): a new object is left
// without a list, an older list keeps its own entries and still cancels.
TEST_F(AbortSignal, AFailedHandlerInstallTakesItsRegistrationBack) {
  napi_value fresh = env.object();
  env.fail("napi_set_named_property", 1, napi_generic_failure);
  EXPECT_FALSE(convert_signal(&env, fresh).ok());
  EXPECT_FALSE(fresh->wrap.has_value());

  napi_value queued = gen_salt();
  env.fail("napi_create_function", 1, napi_generic_failure);
  EXPECT_FALSE(convert_signal(&env, signal).ok());
  EXPECT_EQ(registration_count(&env, signal), 1U);
  abort();
  env.run_all();
  expect_aborted(queued);
}

// One long-lived signal: entries of settled tasks are dropped as the list
// grows, entries of queued tasks all stay and are cancelled in call order.
TEST_F(AbortSignal, ALongLivedSignalKeepsOnlyLiveRegistrations) {
  for (int i = 0; i < 1000; ++i) {
    gen_salt();
    env.run_all();
  }
  EXPECT_LE(registration_count(&env, signal), 32U);
  std::vector<napi_value> queued;
  for (int i = 0; i < 100; ++i) {
    queued.push_back(gen_salt());
  }
  EXPECT_GE(registration_count(&env, signal), 100U);
  abort();
  EXPECT_EQ(env.calls("napi_cancel_async_work"), 100);
  env.run_all();
  for (napi_value promise : queued) {
    expect_aborted(promise);
  }
}

// Many signal objects alive at once, more than the registry of live lists
// has room for at first: each is recognised as carrying its own list, and an
// abort of one cancels only its own call.
TEST_F(AbortSignal, EachOfManySignalObjectsFindsItsOwnList) {
  std::vector<std::pair<napi_value, napi_value>> calls;  // signal object, promise
  for (int i = 0; i < 200; ++i) {
    napi_value object = env.object();
    calls.emplace_back(object, env.call(gen_salt_function, env.undefined(),
                                        {env.number(4), env.string("2b"), object}));
  }
  for (std::size_t i = 0; i < calls.size(); i += 2) {
    env.call(env.property(calls[i].first, "onabort"), calls[i].first);
  }
  env.run_all();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registration_count(&env, calls[i].first), 1U);
    if (i % 2 == 0) {
      expect_aborted(calls[i].second);
    } else {
      expect_resolved(calls[i].second);
    }
  }
}

}  // namespace
}  // namespace bcrypt_native::async
