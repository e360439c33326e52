# Linux builds against glibc bind to symbol versions no newer than glibc 2.28
# (src/common/glibc_symbol_floor.h, included ahead of every source file).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <features.h>
#if !defined(__GLIBC__)
#error not glibc
#endif
int main() { return 0; }" BCRYPT_NATIVE_WITH_GLIBC)
if(BCRYPT_NATIVE_WITH_GLIBC)
  add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/src/common/glibc_symbol_floor.h")
endif()
