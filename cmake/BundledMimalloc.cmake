# mimalloc for the module, as the target `mimalloc`: when
# BCRYPT_NATIVE_MIMALLOC_SOURCE names an unpacked mimalloc source tree
# (scripts/fetch-mimalloc.sh fetches Debian's), built here from its single
# amalgamated file and linked statically; otherwise the system's
# (find_package), and where the system has none, the source that the package
# tarball carries in deps/mimalloc/ (copied from Debian's source package at
# pack time, scripts/prebuild.js), linked statically the same way.
#
# The static build keeps every mi_* symbol hidden inside the add-on and never
# replaces malloc/free/new: the module calls the mi_* API by name.
set(BCRYPT_NATIVE_MIMALLOC_SOURCE "" CACHE PATH "mimalloc source tree to link statically (empty: the system's mimalloc, else deps/mimalloc)")

if(NOT BCRYPT_NATIVE_MIMALLOC_SOURCE)
  find_package(mimalloc 2 QUIET)
  if(mimalloc_FOUND)
    return()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/deps/mimalloc/src/static.c)
    message(FATAL_ERROR "mimalloc 2 was not found: install its development files (Debian: libmimalloc-dev) "
      "or set BCRYPT_NATIVE_MIMALLOC_SOURCE to a mimalloc source tree")
  endif()
  message(STATUS "mimalloc: the system has none; building the bundled source in deps/mimalloc")
  set(BCRYPT_NATIVE_MIMALLOC_SOURCE ${PROJECT_SOURCE_DIR}/deps/mimalloc)
endif()

set(source ${BCRYPT_NATIVE_MIMALLOC_SOURCE})
if(NOT EXISTS ${source}/src/static.c OR NOT EXISTS ${source}/include/mimalloc.h)
  message(FATAL_ERROR "BCRYPT_NATIVE_MIMALLOC_SOURCE=${source} is not a mimalloc source tree")
endif()
enable_language(C)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} mimalloc_in_checkout)
if(NOT mimalloc_in_checkout)
  add_compile_options(-ffile-prefix-map=${source}/=mimalloc/)
endif()

add_library(bcrypt_mimalloc STATIC ${source}/src/static.c)
target_include_directories(bcrypt_mimalloc SYSTEM PUBLIC ${source}/include)
target_include_directories(bcrypt_mimalloc PRIVATE ${source}/src)
set_target_properties(bcrypt_mimalloc PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden)
# MI_SKIP_COLLECT_ON_EXIT: the add-on is never unloaded, so an exit-time
# collection would only race with threads still running; the shared library
# build skips it the same way.
target_compile_definitions(bcrypt_mimalloc PRIVATE MI_STATIC_LIB MI_SKIP_COLLECT_ON_EXIT=1 NDEBUG)
# Sections per function, so the add-on's link drops what it never calls.
target_compile_options(bcrypt_mimalloc PRIVATE -O2 -ffunction-sections -fdata-sections -w)
if(WIN32)
  target_link_libraries(bcrypt_mimalloc PUBLIC psapi shell32 user32 advapi32 bcrypt)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_libraries(bcrypt_mimalloc PUBLIC pthread)
endif()
add_library(mimalloc ALIAS bcrypt_mimalloc)
