/*
 * Runs the module's registration against a fake Node-API environment and inspects the exports
 * object it fills. The expected keys and their order are expanded from export_list.inc. Env::fail
 * makes a chosen call of a host function fail, and the tests then check which keys are absent and
 * which exception is left. Each test makes its own Env objects, so armed failures and pending
 * exceptions do not carry over.
 */
#include "exports/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fake_node_api.h"
#include "js/errors.h"

namespace bcrypt_native::exports {
namespace {

using fake_napi::Env;

// The keys of the exports object, in order, as the export list gives them.
const std::vector<std::string> kExportKeys = {
#define BCRYPT_EXPORT_FUNCTION(name, internal_name, callback) name,
#define BCRYPT_EXPORT_NUMBER(name, value) name,
#define BCRYPT_EXPORT_CLASS(name, type) name,
#include "exports/export_list.inc"
#undef BCRYPT_EXPORT_FUNCTION
#undef BCRYPT_EXPORT_NUMBER
#undef BCRYPT_EXPORT_CLASS
};

// Keeps the order of kExportKeys, so comparing with the result also checks the order of the keys
// that remain.
std::vector<std::string> keys_without(const std::vector<std::string>& missing) {
  std::vector<std::string> keys;
  std::copy_if(kExportKeys.begin(), kExportKeys.end(), std::back_inserter(keys),
               [&](const std::string& key) {
                 return std::find(missing.begin(), missing.end(), key) == missing.end();
               });
  return keys;
}

TEST(Registration, InstallsEveryExportAndClassInOrder) {
  Env env;
  napi_value exports = env.object();
  EXPECT_EQ(napi_register_module_v1(&env, exports), exports);
  EXPECT_EQ(env.pending_exception, nullptr);
  ASSERT_EQ(env.keys(exports), kExportKeys);
  for (const char* name : {"hash", "verify", "hashSync", "genSalt", "verifySync", "genSaltSync",
                           "VerifyTask", "HashTask", "SaltTask"}) {
    napi_value function = env.property(exports, name);
    EXPECT_EQ(function->type, napi_function) << name;
    EXPECT_EQ(env.string_property(function, "name"), name);
  }
  napi_value cost = env.property(exports, "DEFAULT_COST");
  EXPECT_EQ(cost->type, napi_number);
  EXPECT_EQ(cost->number, 12);
}

TEST(Registration, EachEnvironmentGetsItsOwnValues) {
  Env first;
  Env second;
  napi_value first_exports = napi_register_module_v1(&first, first.object());
  napi_value second_exports = napi_register_module_v1(&second, second.object());
  EXPECT_EQ(second.keys(second_exports), kExportKeys);
  // The two environments must not share a function value: a napi_value belongs to the environment
  // that made it.
  EXPECT_NE(first.property(first_exports, "hash"), second.property(second_exports, "hash"));
}

TEST(Registration, TaskClassesThrowWhenCalled) {
  Env env;
  napi_value exports = napi_register_module_v1(&env, env.object());
  for (const char* name : {"VerifyTask", "HashTask", "SaltTask"}) {
    EXPECT_EQ(env.call(env.property(exports, name), env.object()), nullptr) << name;
    napi_value thrown = env.take_exception();
    ASSERT_NE(thrown, nullptr) << name;
    EXPECT_TRUE(thrown->is_error);
    EXPECT_EQ(env.string_property(thrown, "message"), js::texts::kTaskClassConstructed);
    // This error carries no code, unlike the registration failures tested below.
    EXPECT_EQ(env.property(thrown, "code"), nullptr);
  }
}

// One failed host call: that key is left off, every other export and class
// is still installed, and the failure is the pending exception.
TEST(Registration, AFailureLeavesOnlyItsKeyOff) {
  struct Case {
    const char* function;
    int nth;
    napi_status status;
    std::string_view message;
    const char* code;
    const char* missing;
  };
  // nth counts calls from 1: the tenth property set is SaltTask's, after six functions, one number
  // and two classes. A failed creation names the function by its internal name (hash_sync), a
  // failed set by its key (verifySync); for a class both failures use the same wording. The code
  // follows the status, as InvalidArg for napi_invalid_arg, while napi_cannot_run_js gives
  // Unknown.
  const Case cases[] = {
      {"napi_create_function", 3, napi_generic_failure, "Failed to register function `hash_sync`",
       "GenericFailure", "hashSync"},
      {"napi_create_function", 4, napi_invalid_arg, "Failed to register function `gen_salt_js`",
       "InvalidArg", "genSalt"},
      {"napi_create_uint32", 1, napi_number_expected, js::texts::kNumberExportFailed,
       "NumberExpected", "DEFAULT_COST"},
      {"napi_set_named_property", 5, napi_object_expected, "Failed to register export `verifySync`",
       "ObjectExpected", "verifySync"},
      {"napi_define_class", 2, napi_closing, "Failed to register class `HashTask`", "Closing",
       "HashTask"},
      {"napi_set_named_property", 10, napi_would_deadlock, "Failed to register class `SaltTask`",
       "WouldDeadlock", "SaltTask"},
      {"napi_create_function", 1, napi_cannot_run_js, "Failed to register function `hash`",
       "Unknown", "hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    Env env;
    // Armed before registration, since the failure is picked by counting the calls that
    // registration makes.
    env.fail(c.function, c.nth, c.status);
    napi_value exports = env.object();
    // The exports object is returned even while an exception is pending.
    EXPECT_EQ(napi_register_module_v1(&env, exports), exports);
    EXPECT_EQ(env.keys(exports), keys_without({c.missing}));
    napi_value thrown = env.take_exception();
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(env.string_property(thrown, "message"), c.message);
    EXPECT_EQ(env.string_property(thrown, "code"), c.code);
  }
}

TEST(Registration, TheFirstFailureStaysPending) {
  Env env;
  // One failure in each of three steps: creating verify, setting genSaltSync and defining
  // VerifyTask. With nothing failed genSaltSync would be set seventh; verify, never created, is
  // not set either, which moves it to sixth.
  env.fail("napi_create_function", 2, napi_generic_failure);
  env.fail("napi_set_named_property", 6, napi_invalid_arg);
  env.fail("napi_define_class", 1, napi_queue_full);
  napi_value exports = env.object();
  EXPECT_EQ(napi_register_module_v1(&env, exports), exports);
  // The sixth property set is genSaltSync's, the verify function having failed.
  EXPECT_EQ(env.keys(exports), keys_without({"verify", "genSaltSync", "VerifyTask"}));
  napi_value thrown = env.take_exception();
  ASSERT_NE(thrown, nullptr);
  // The two later failures cost their keys but do not replace the exception the first one left.
  EXPECT_EQ(env.string_property(thrown, "message"), "Failed to register function `verify`");
  EXPECT_EQ(env.string_property(thrown, "code"), "GenericFailure");
}

}  // namespace
}  // namespace bcrypt_native::exports
