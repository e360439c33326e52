/*
 * Checks how AddonError values become JavaScript exceptions and back, against a fake Node-API
 * host. throw_error makes an error the pending exception, capture_exception turns a thrown value
 * into an AddonError that refers to it, and error_to_value turns an error into a JavaScript value
 * again. The tests inject failures with fail() ahead of the call under test, then look at the
 * resulting objects, the live references or the call counts. A captured error calls into its host
 * when it is released, so the Env is declared before the error and outlives it.
 */
#include "js/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "fake_node_api.h"

namespace bcrypt_native::js {
namespace {

using fake_napi::Env;

// Runs `work` to its end on a thread of its own.
template <class Work>
void on_other_thread(Work work) {
  std::thread thread(std::move(work));
  // Joining before the return lets `work` capture the caller's locals by reference and keeps the
  // host in use by one thread at a time.
  thread.join();
}

TEST(ThrowError, ThrowsTheErrorAsAnErrorObject) {
  Env env;
  throw_error(&env, AddonError(Status::kInvalidArg, "bad input"));
  napi_value thrown = env.take_exception();
  ASSERT_NE(thrown, nullptr);
  EXPECT_TRUE(thrown->is_error);
  EXPECT_EQ(env.string_property(thrown, "message"), "bad input");
  EXPECT_EQ(env.string_property(thrown, "code"), "InvalidArg");
  // An error without a cause leaves the property out altogether; nullptr here means absent, not
  // undefined.
  EXPECT_EQ(env.property(thrown, "cause"), nullptr);
}

TEST(ThrowError, KeepsAnExceptionAlreadyPending) {
  for (Status status : {Status::kInvalidArg, Status::kPendingException}) {
    SCOPED_TRACE(std::string(status_name(status)));
    Env env;
    napi_value earlier = env.error("earlier");
    env.pending_exception = earlier;
    throw_error(&env, AddonError(status, "later"));
    EXPECT_EQ(env.pending_exception, earlier);
  }
}

TEST(ThrowError, DoesNothingMoreForAPendingExceptionStatus) {
  Env env;
  env.pending_exception = env.error("earlier");
  throw_error(&env, AddonError(Status::kPendingException, ""));
  // The pending exception must stay where it is. With other statuses throw_error takes it out
  // first, which is why a failure of that call is fatal in the death test below.
  EXPECT_EQ(env.calls("napi_get_and_clear_last_exception"), 0);
  EXPECT_EQ(env.calls("napi_throw"), 0);
}

TEST(ThrowError, ACauseBecomesTheCauseProperty) {
  Env env;
  AddonError error(Status::kGenericFailure, "outer");
  error.set_cause(AddonError(Status::kStringExpected, "inner"));
  throw_error(&env, std::move(error));
  napi_value thrown = env.take_exception();
  ASSERT_NE(thrown, nullptr);
  napi_value cause = env.property(thrown, "cause");
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(env.string_property(cause, "message"), "inner");
  EXPECT_EQ(env.string_property(cause, "code"), "StringExpected");
}

TEST(ThrowErrorDeathTest, AFailedExceptionCheckIsFatal) {
  struct Case {
    const char* function;
    bool pending;
    const char* report;
  };
  // Clearing is only reached when an exception is pending, so the second case sets one up; the
  // first fails at the check before it.
  for (const Case& c :
       {Case{"napi_is_exception_pending", false, js::texts::kCheckExceptionFailed.data()},
        Case{"napi_get_and_clear_last_exception", true, js::texts::kClearExceptionFailed.data()}}) {
    Env env;
    if (c.pending) {
      env.pending_exception = env.error("earlier");
    }
    env.fail(c.function, 1, napi_generic_failure);
    EXPECT_DEATH(throw_error(&env, AddonError(Status::kInvalidArg, "x")), c.report);
  }
}

TEST(CaptureException, KeepsTheThrownValueAndItsText) {
  Env env;
  napi_value thrown = env.error("boom");
  const AddonError error = capture_exception(&env, thrown);
  EXPECT_EQ(error.status(), Status::kGenericFailure);
  EXPECT_EQ(error.reason(), "Error: boom");
  ASSERT_NE(error.captured(), nullptr);
  EXPECT_EQ(error.captured()->thrown.value(), thrown);
  // The reference is held for as long as `error` lives.
  EXPECT_EQ(env.live_references(), 1);
}

TEST(CaptureException, AFailedReferenceGivesItsStatus) {
  Env env;
  env.fail("napi_create_reference", 1, napi_queue_full);
  const AddonError error = capture_exception(&env, env.error("boom"));
  // The error carries the status of the failed call, not the usual kGenericFailure, and holds no
  // captured value.
  EXPECT_EQ(error.status(), Status::kQueueFull);
  EXPECT_EQ(error.reason(), js::texts::kCreateErrorReferenceFailed);
  EXPECT_EQ(error.captured(), nullptr);
}

TEST(ErrorToValue, GivesBackTheCapturedErrorOnlyWhereItWasCaught) {
  Env env;
  Env other_env;
  napi_value thrown = env.error("boom");
  const AddonError error = capture_exception(&env, thrown);
  EXPECT_EQ(error_to_value(&env, error), thrown);

  // In another environment, or below on another thread, the reference cannot be used, so a new
  // error is built from the saved text and status.
  napi_value elsewhere = error_to_value(&other_env, error);
  EXPECT_NE(elsewhere, thrown);
  EXPECT_EQ(other_env.string_property(elsewhere, "message"), "Error: boom");
  EXPECT_EQ(other_env.string_property(elsewhere, "code"), "GenericFailure");

  napi_value on_other_thread_value = nullptr;
  on_other_thread([&] { on_other_thread_value = error_to_value(&env, error); });
  EXPECT_NE(on_other_thread_value, thrown);
  EXPECT_EQ(env.string_property(on_other_thread_value, "message"), "Error: boom");
}

TEST(ErrorToValue, ACapturedValueThatIsNoErrorGivesANewError) {
  Env env;
  napi_value thrown = env.object();
  const AddonError error = capture_exception(&env, thrown);
  napi_value value = error_to_value(&env, error);
  EXPECT_NE(value, thrown);
  // The thrown value is a plain object, so its text is what String() gives for it.
  EXPECT_EQ(env.string_property(value, "message"), "[object Object]");
  EXPECT_EQ(env.string_property(value, "code"), "GenericFailure");
}

TEST(ErrorToValue, ACapturedCauseIsUsedAsItIs) {
  Env env;
  // The cause is a plain object and not an error; it must be carried over as the same value,
  // without conversion.
  napi_value cause = env.object();
  napi_value thrown = env.object();
  env.set_property(thrown, "cause", cause);
  const AddonError error = capture_exception(&env, thrown);
  napi_value value = error_to_value(&env, error);
  EXPECT_NE(value, thrown);
  EXPECT_EQ(env.property(value, "cause"), cause);
}

TEST(CapturedException, ReleasedOnItsThreadLetsGoOfTheReference) {
  Env env;
  { const AddonError error = capture_exception(&env, env.error("boom")); }
  // The inner scope has ended, so the destructor has already run when the counts are read.
  EXPECT_EQ(env.calls("napi_reference_unref"), 1);
  EXPECT_EQ(env.live_references(), 0);
}

TEST(CapturedException, ReleasedOnAnotherThreadLeavesTheReferenceAlone) {
  Env env;
  AddonError error = capture_exception(&env, env.error("boom"));
  // The error moves into the lambda and from there into `released`, whose destructor then runs on
  // the other thread. The lambda is mutable because a const capture could not be moved from.
  on_other_thread([moved = std::move(error)]() mutable { AddonError released = std::move(moved); });
  EXPECT_EQ(env.calls("napi_reference_unref"), 0);
  EXPECT_EQ(env.calls("napi_delete_reference"), 0);
  EXPECT_EQ(env.live_references(), 1);
}

TEST(CapturedException, AFailedReleaseIsReportedOnStandardError) {
  struct Case {
    const char* function;
    napi_status status;
    const char* report;
  };
  for (const Case& c : {Case{"napi_reference_unref", napi_generic_failure,
                             "unref error reference failed: GenericFailure\n"},
                        Case{"napi_delete_reference", napi_invalid_arg,
                             "delete error reference failed: InvalidArg\n"}}) {
    SCOPED_TRACE(c.function);
    Env env;
    env.fail(c.function, 1, c.status);
    // Capturing starts before the inner scope, because the report is written when the error is
    // destroyed at its end.
    testing::internal::CaptureStderr();
    { const AddonError error = capture_exception(&env, env.error("boom")); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
  }
}

}  // namespace
}  // namespace bcrypt_native::js
