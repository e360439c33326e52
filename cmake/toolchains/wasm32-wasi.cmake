# The WebAssembly build: Debian's clang for wasm32-wasi, with the sysroot of
# Debian's wasi-libc, libc++-dev-wasm32, libc++abi-dev-wasm32 and
# libclang-rt-dev-wasm32 packages (all under /usr). BCRYPT_NATIVE_WASM_CLANG
# picks another clang (clang-19 with the matching -19 packages).
# CMake 3.25 has no WASI platform: Generic, with the target given below.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(BCRYPT_NATIVE_WASM_CLANG clang-14 CACHE STRING "The clang that builds for wasm32-wasi")
set(CMAKE_C_COMPILER ${BCRYPT_NATIVE_WASM_CLANG})
string(REPLACE "clang" "clang++" wasm_clangxx ${BCRYPT_NATIVE_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${wasm_clangxx})
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
# No threads in the module (each worker thread instantiates its own), so no
# atomics, and then no bulk memory either: with both off, clang makes the
# thread-local variables (errno, the random generator) plain globals of the
# one thread. The non-trapping conversions and sign extension are in every
# runtime of Node.js 18 and later.
set(wasm_flags "-mnontrapping-fptoint -msign-ext -mmutable-globals")
set(CMAKE_C_FLAGS_INIT "${wasm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${wasm_flags}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
