# linux-arm64-glibc with zig (cmake/toolchains/zig.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BCRYPT_NATIVE_ZIG_TARGET aarch64-linux-gnu.2.28)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
