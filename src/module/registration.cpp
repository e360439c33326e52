/*
 * Fills two process-wide tables while the module loads and replays them onto the exports object of
 * each environment that starts. Static initialisation runs the registering lambda, so the tables
 * are complete before napi_register_module_v1 reads them. That entry point passes the gate,
 * installs the exports, then the classes, and finally opens the gate for waiting environments. A
 * failed entry leaves a pending exception, but the loops still go on to the remaining entries.
 */
#include "module/registration.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "async/async_operations.h"
#include "common/fatal.h"
#include "module/sync_functions.h"
#include "password/hashing.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace bcrypt_native::addon {
namespace {

// Fixed capacity: the tables never allocate, and they are full after load.
template <class Entry, std::size_t Capacity>
class Table {
 public:
  void append(Entry entry) noexcept {
    std::unique_lock lock(mutex_);
    // Must hold before the write: with Capacity 8, a ninth entry would land at index 8, past the
    // end of the array.
    check(count_ < Capacity, "registration table is full");
    entries_[count_++] = entry;
  }
  // The lock is held while the callback runs, so a visitor must not append to the same table: the
  // mutex is not recursive and the thread would block on itself.
  template <class Lock, class Visit>
  void visit(Visit visit) noexcept {
    Lock lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      visit(entries_[i]);
    }
  }

 private:
  std::shared_mutex mutex_;
  std::array<Entry, Capacity> entries_{};
  std::size_t count_ = 0;
};

Table<ExportEntry, 8>& export_table() noexcept {
  // Built on first use, so a registration during static initialisation finds a constructed table
  // whatever the order of initialisers across source files.
  static Table<ExportEntry, 8> table;
  return table;
}

Table<ClassEntry, 4>& class_table() noexcept {
  static Table<ClassEntry, 4> table;
  return table;
}

// The start-up gate: a second environment waits until the first has
// finished initialising.
std::atomic<std::uint64_t> entry_count{0};
std::atomic<bool> first_initialised{false};

void pause_hint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

void pass_gate() noexcept {
  // fetch_add returns the old count: the first caller gets 0 and goes through, the second gets 1
  // and spins until the flag is set. The flag stays set, so later environments pass without
  // waiting.
  if (entry_count.fetch_add(1) == 0) {
    return;
  }
  while (!first_initialised.load()) {
    pause_hint();
  }
}

Outcome<napi_value> create_function(napi_env env, const ExportEntry& entry) noexcept {
  napi_value function = nullptr;
  const napi_status status = napi_create_function(env, entry.name.data(), entry.name.size(),
                                                  entry.callback, nullptr, &function);
  if (status != napi_ok) {
    return AddonError(status, join({"Failed to register function `", entry.internal_name, "`"}));
  }
  return function;
}

Outcome<napi_value> create_default_cost(napi_env env, const ExportEntry& /*entry*/) noexcept {
  napi_value number = nullptr;
  const napi_status status = napi_create_uint32(env, password::kDefaultCost, &number);
  if (status != napi_ok) {
    return AddonError(status, "Failed to convert unsigned 32-bit value into JavaScript number");
  }
  return number;
}

void install_export(napi_env env, napi_value exports, const ExportEntry& entry) noexcept {
  auto value = entry.create(env, entry);
  if (!value.ok()) {
    // throw_error keeps an exception that is already pending, so when several entries fail, the
    // first error is the one JavaScript sees.
    throw_error(env, std::move(value).error());
    return;
  }
  const napi_status status =
      napi_set_named_property(env, exports, entry.name.data(), value.value());
  if (status != napi_ok) {
    throw_error(env, AddonError(status, join({"Failed to register export `", entry.name, "`"})));
  }
}

void install_class(napi_env env, napi_value exports, const ClassEntry& entry) noexcept {
  napi_value constructor = nullptr;
  napi_status status = napi_define_class(env, entry.name.data(), entry.name.size(),
                                         construct_task_class, nullptr, 0, nullptr, &constructor);
  // Skipped after a failed define, so status keeps the first failure and the one check below
  // covers both calls.
  if (status == napi_ok) {
    status = napi_set_named_property(env, exports, entry.name.data(), constructor);
  }
  if (status != napi_ok) {
    throw_error(env, AddonError(status, join({"Failed to register class `", entry.name, "`"})));
  }
}

void function_export(std::string_view name, std::string_view internal_name,
                     napi_callback callback) noexcept {
  register_export({name, create_function, internal_name, callback});
}

// The load-time registrations, in the order of the exports object.
[[maybe_unused]] const bool registered = [] {
  function_export("hash", "hash", tasks::hash_js);
  function_export("verify", "verify", tasks::verify_js);
  function_export("hashSync", "hash_sync", hash_sync);
  function_export("genSalt", "gen_salt_js", tasks::gen_salt_js);
  function_export("verifySync", "verify_sync", verify_sync);
  // The callback may be null here because create_default_cost does not read the entry.
  register_export({"DEFAULT_COST", create_default_cost, "", nullptr});
  function_export("genSaltSync", "gen_salt_sync", gen_salt_sync);
  register_class({task_type_id<tasks::VerifyTask>(), "VerifyTask"});
  register_class({task_type_id<tasks::HashTask>(), "HashTask"});
  register_class({task_type_id<tasks::SaltTask>(), "SaltTask"});
  return true;
}();

}  // namespace

void register_export(ExportEntry entry) noexcept { export_table().append(entry); }

void register_class(ClassEntry entry) noexcept { class_table().append(entry); }

napi_value construct_task_class(napi_env env, napi_callback_info /*info*/) noexcept {
  static_cast<void>(
      napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!"));
  return nullptr;
}

}  // namespace bcrypt_native::addon

napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace bcrypt_native::addon;
  pass_gate();
  export_table().visit<std::unique_lock<std::shared_mutex>>(
      [&](const ExportEntry& entry) { install_export(env, exports, entry); });
  class_table().visit<std::shared_lock<std::shared_mutex>>(
      [&](const ClassEntry& entry) { install_class(env, exports, entry); });
  // Set after both tables are visited, even when an entry failed; otherwise environments waiting
  // in pass_gate would spin forever.
  first_initialised.exchange(true);
  return exports;
}
