#include "exports/registration.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "async/task_runner.h"
#include "common/fatal.h"
#include "common/lock.h"
#include "exports/functions.h"
#include "js/errors.h"
#include "password/hashing.h"

namespace bcrypt_native::exports {
namespace {

using js::AddonError;
using js::Result;
using js::throw_error;

// The start-up gate: an environment whose initialisation starts while the
// first one is running busy-waits until that one has finished; after the
// first, later entries pass at once.
std::atomic<std::uint64_t> entry_count{0};
std::atomic<bool> first_initialised{false};

void pause_hint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

void wait_for_first_initialisation() noexcept {
  if (entry_count.fetch_add(1) == 0) {
    return;
  }
  while (!first_initialised.load()) {
    pause_hint();
  }
}

void mark_initialised() noexcept { first_initialised.exchange(true); }

// A process-wide registration table: filled at load, read by every
// environment's initialisation, guarded by a reader-writer lock. Fixed
// capacity: the tables never allocate, and they are full after load.
template <class Entry, std::size_t Capacity>
class Table {
 public:
  void append(Entry entry) noexcept {
    UniqueLock<SharedMutex> lock(mutex_);
    check(count_ < Capacity, "registration table is full");
    entries_[count_++] = entry;
  }
  template <class Lock, class Visit>
  void visit(Visit visit) noexcept {
    Lock lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      visit(entries_[i]);
    }
  }

 private:
  SharedMutex mutex_;
  std::array<Entry, Capacity> entries_{};
  std::size_t count_ = 0;
};

struct ExportEntry;
using ExportCreator = Result<napi_value> (*)(napi_env env, const ExportEntry& entry);

struct ExportEntry {
  std::string_view name;           // the JavaScript name, NUL-terminated
  ExportCreator create;            // makes this environment's value
  std::string_view internal_name;  // a function's name in failure messages
  napi_callback callback;          // a function's entry callback, or null
  std::uint32_t number;            // a number's value
};

// A task kind's identity in the class table: the address of a per-type tag.
using TaskTypeId = const void*;
template <class Task>
[[nodiscard]] TaskTypeId task_type_id() noexcept {
  static const char tag = 0;
  return &tag;
}

struct ClassEntry {
  TaskTypeId type;
  std::string_view name;  // NUL-terminated
};

Table<ExportEntry, 8>& export_table() noexcept {
  static Table<ExportEntry, 8> table;
  return table;
}

Table<ClassEntry, 4>& class_table() noexcept {
  static Table<ClassEntry, 4> table;
  return table;
}

Result<napi_value> create_function(napi_env env, const ExportEntry& entry) noexcept {
  napi_value function = nullptr;
  const napi_status status = napi_create_function(env, entry.name.data(), entry.name.size(),
                                                  entry.callback, nullptr, &function);
  if (status != napi_ok) {
    return AddonError(status, join({js::texts::kRegisterFunctionFailed, entry.internal_name,
                                    js::texts::kNameClose}));
  }
  return function;
}

Result<napi_value> create_number(napi_env env, const ExportEntry& entry) noexcept {
  napi_value number = nullptr;
  const napi_status status = napi_create_uint32(env, entry.number, &number);
  if (status != napi_ok) {
    return AddonError(status, js::texts::kNumberExportFailed);
  }
  return number;
}

void install_export(napi_env env, napi_value exports, const ExportEntry& entry) noexcept {
  auto value = entry.create(env, entry);
  if (!value.ok()) {
    throw_error(env, std::move(value).error());
    return;
  }
  const napi_status status =
      napi_set_named_property(env, exports, entry.name.data(), value.value());
  if (status != napi_ok) {
    throw_error(env, AddonError(status, join({js::texts::kRegisterExportFailed, entry.name,
                                              js::texts::kNameClose})));
  }
}

// The shared constructor of the task classes: always throws.
napi_value construct_task_class(napi_env env, napi_callback_info /*info*/) noexcept {
  static_cast<void>(napi_throw_error(env, nullptr, js::texts::kTaskClassConstructed.data()));
  return nullptr;
}

void install_class(napi_env env, napi_value exports, const ClassEntry& entry) noexcept {
  napi_value constructor = nullptr;
  napi_status status = napi_define_class(env, entry.name.data(), entry.name.size(),
                                         construct_task_class, nullptr, 0, nullptr, &constructor);
  if (status == napi_ok) {
    status = napi_set_named_property(env, exports, entry.name.data(), constructor);
  }
  if (status != napi_ok) {
    throw_error(env, AddonError(status, join({js::texts::kRegisterClassFailed, entry.name,
                                              js::texts::kNameClose})));
  }
}

// The load-time registrations, in the order of the exports object.
[[maybe_unused]] const bool registered = [] {
#define BCRYPT_EXPORT_FUNCTION(name, internal_name, callback) \
  export_table().append({name, create_function, internal_name, callback, 0});
#define BCRYPT_EXPORT_NUMBER(name, value) \
  export_table().append({name, create_number, "", nullptr, value});
#define BCRYPT_EXPORT_CLASS(name, type) class_table().append({task_type_id<type>(), name});
#include "exports/export_list.inc"
#undef BCRYPT_EXPORT_FUNCTION
#undef BCRYPT_EXPORT_NUMBER
#undef BCRYPT_EXPORT_CLASS
  return true;
}();

}  // namespace
}  // namespace bcrypt_native::exports

napi_value NAPI_MODULE_INITIALIZER(napi_env env, napi_value exports) {
  using namespace bcrypt_native::exports;
  wait_for_first_initialisation();
  export_table().visit<bcrypt_native::UniqueLock<bcrypt_native::SharedMutex>>(
      [&](const ExportEntry& entry) { install_export(env, exports, entry); });
  class_table().visit<bcrypt_native::SharedLock<bcrypt_native::SharedMutex>>(
      [&](const ClassEntry& entry) { install_class(env, exports, entry); });
  bcrypt_native::async::watch_environment(env);
  mark_initialised();
  return exports;
}
