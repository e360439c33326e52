// The module's entry from the host. At load, two process-wide tables are
// filled in a fixed order: the exports (six functions and DEFAULT_COST) and
// the three task classes. Each environment's initialisation turns them into
// JavaScript values on the exports object it is given.
#pragma once

#include <node_api.h>

#include <string_view>

#include "module/errors.h"

namespace bcrypt_native::addon {

struct ExportEntry;
using ExportCreator = Outcome<napi_value> (*)(napi_env env, const ExportEntry& entry);

struct ExportEntry {
  std::string_view name;           // the JavaScript name, NUL-terminated
  ExportCreator create;            // makes this environment's value
  std::string_view internal_name;  // a function's name in failure messages
  napi_callback callback;          // a function's entry callback, or null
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

// Load-time registration: append only, before the entry point runs.
void register_export(ExportEntry entry) noexcept;
void register_class(ClassEntry entry) noexcept;

// The shared constructor of the task classes: always throws.
napi_value construct_task_class(napi_env env, napi_callback_info info) noexcept;

}  // namespace bcrypt_native::addon

extern "C" {
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports);
}
