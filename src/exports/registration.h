// The module's entry from the host (napi_register_module_v1 natively,
// napi_register_wasm_v1 in WebAssembly). At load, two process-wide tables are
// filled in the order of export_list.inc: the exports (six functions and
// DEFAULT_COST) and the three task classes. Each environment's
// initialisation turns them into JavaScript values on the exports object it
// is given.
#pragma once

#include <node_api.h>

extern "C" {
NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(napi_env env, napi_value exports);
}
