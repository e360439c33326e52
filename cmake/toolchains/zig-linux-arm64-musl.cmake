# linux-arm64-musl with zig (cmake/toolchains/zig.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BCRYPT_NATIVE_ZIG_TARGET aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
