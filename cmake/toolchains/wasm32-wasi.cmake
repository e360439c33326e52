# The WebAssembly build: Debian's clang for wasm32-wasi, with the headers of
# Debian's wasi-libc and libc++-dev-wasm32 packages and the builtins of
# libclang-rt-dev-wasm32 (all under /usr); the C library itself is Debian's
# wasi-libc source built with atomics (scripts/build-wasi-libc.sh). BCRYPT_NATIVE_WASM_CLANG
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
# Threads over one shared memory: atomics and bulk memory (which the
# thread-local variables need), thread-local variables addressed from the
# thread's own block (local-exec: one module, no dynamic linking). The
# non-trapping conversions and sign extension are in every runtime of
# Node.js 18 and later; mutable globals let the host set a pool thread's
# stack pointer.
set(wasm_flags "-matomics -mbulk-memory -ftls-model=local-exec -mnontrapping-fptoint -msign-ext -mmutable-globals")
set(CMAKE_C_FLAGS_INIT "${wasm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${wasm_flags}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
