// Where the add-on's Node-API functions come from on Windows. They are
// exported by the host process: by node.exe, by any executable built from it
// under another name (a renamed copy, a single-executable application), or
// by libnode.dll in a program that embeds Node.js. An ordinary import names
// one module, and the loader refuses the DLL in every process that has no
// module of that name, so the DLL imports Node-API through a delay-load table
// instead (a delay-import library for "node.exe", cmake/AddonPlatform.cmake).
// The notification hook below answers the load of "node.exe" with the module
// of this process that exports Node-API, and the attach binds every import of
// the table at once: as with an ordinary import, a host without one of the
// functions fails the load (the package then falls back to its WebAssembly
// build) rather than a call later on.
// The lean windows.h, without its min and max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h first: delayimp.h needs its types.
#include <delayimp.h>

#include "common/fatal.h"

// The image of this DLL, the delay-load table that the delay-import library
// defines (named after the library, cmake/AddonPlatform.cmake), and the
// helper that binds one of its imports.
extern "C" {
extern IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)
extern const ImgDelayDescr BCRYPT_NATIVE_NODE_API_IMPORTS;
// NOLINTNEXTLINE(bugprone-reserved-identifier)
FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr table, FARPROC* slot);
}

namespace bcrypt_native::napi {
namespace {

// The module name that the delay-import library gives Node-API.
constexpr const char* kImportedModule = "node.exe";
// A function that every Node-API host exports, to tell which module is one.
constexpr const char* kProbeFunction = "napi_module_register";

// Set when a function could not be found in the module chosen; read by the
// attach, under the loader lock, after binding.
bool import_missing = false;

// The process's executable when it exports Node-API, else a libnode.dll that
// is loaded already (nothing is loaded here: this runs under the loader
// lock); the executable when neither does, where the lookups then fail.
HMODULE node_api_module() noexcept {
  HMODULE executable = GetModuleHandleW(nullptr);
  if (GetProcAddress(executable, kProbeFunction) != nullptr) {
    return executable;
  }
  HMODULE library = GetModuleHandleW(L"libnode.dll");
  if (library != nullptr && GetProcAddress(library, kProbeFunction) != nullptr) {
    return library;
  }
  return executable;
}

FARPROC WINAPI on_delay_load(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || lstrcmpiA(info->szDll, kImportedModule) != 0) {
    return nullptr;  // the helper's own behaviour
  }
  return reinterpret_cast<FARPROC>(node_api_module());
}

// What a missing import is bound to: the attach fails then, the loader
// unloads the DLL, and nothing can call it.
void unbound_import() { fatal("a Node-API function that the host does not export was called"); }

// A lookup that failed gets a placeholder instead of the helper's exception,
// which nothing would catch; the attach sees the flag.
FARPROC WINAPI on_delay_load_failure(unsigned notification, PDelayLoadInfo /*info*/) {
  import_missing = true;
  return notification == dliFailGetProc ? reinterpret_cast<FARPROC>(&unbound_import) : nullptr;
}

// Binds each import of the table, as the loader binds an ordinary import
// table. The table ends with an empty slot.
bool bind_node_api() noexcept {
  auto* image = reinterpret_cast<unsigned char*>(&__ImageBase);
  const ImgDelayDescr& table = BCRYPT_NATIVE_NODE_API_IMPORTS;
  auto* slot = reinterpret_cast<FARPROC*>(image + table.rvaIAT);
  for (; *slot != nullptr; ++slot) {
    __delayLoadHelper2(&table, slot);
  }
  return !import_missing;
}

}  // namespace
}  // namespace bcrypt_native::napi

// The delay-load helper's hooks, by the names it reads them under.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = bcrypt_native::napi::on_delay_load;
PfnDliHook __pfnDliFailureHook2 = bcrypt_native::napi::on_delay_load_failure;

// Returning FALSE from the process attach fails the DLL's load.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  return reason != DLL_PROCESS_ATTACH || bcrypt_native::napi::bind_node_api();
}
}
