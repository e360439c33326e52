/*
 * Lets fatal() and a failing check() end a death-test child process, matches their stderr by
 * pattern, and shows that a passing check() returns.
 */
#include "common/fatal.h"

#include <gtest/gtest.h>

namespace bcrypt_native {
namespace {

TEST(FatalDeathTest, AReportNamesTheThreadAndTheSourceLocation) {
  EXPECT_DEATH(fatal("a broken rule"),
               "fatal error on thread [0-9]+ at .*fatal_test\\.cpp:[0-9]+ .*: a broken rule");
}

TEST(FatalDeathTest, AFailedCheckIsFatal) {
  EXPECT_DEATH(check(1 + 1 == 3, "arithmetic"), "arithmetic");
  check(true, "never reported");
}

}  // namespace
}  // namespace bcrypt_native
