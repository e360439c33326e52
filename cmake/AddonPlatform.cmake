# How the add-on is linked on each platform. Node.js loads it as a plug-in:
# the only symbol it needs is napi_register_module_v1, and the Node-API
# functions it calls come from the process that loads it.
if(NOT EXISTS ${NODE_API_HEADERS_DIR}/include/node_api.h)
  message(FATAL_ERROR "No Node-API headers in NODE_API_HEADERS_DIR=${NODE_API_HEADERS_DIR}")
endif()

# Windows: the host process exports Node-API, under whatever name it has
# (node.exe, a renamed copy, a single-executable application, libnode.dll in
# an embedding program). The DLL links against a delay-import library made
# from the headers' definition file, whose imports name node.exe but are
# bound by the DLL itself when it is attached, to the module of the process
# that exports them (src/napi/node_api_host_windows.cpp); the loader's import
# table then names only system DLLs. The MinGW runtime (libgcc, libstdc++,
# winpthreads) is linked in, so the DLL needs nothing else. No time stamp in
# the PE header, so that a build is reproducible.
function(bcrypt_native_link_windows_addon target)
  set(definitions ${NODE_API_HEADERS_DIR}/def/node_api.def)
  # dlltool names the library's symbols after the output path as given: a
  # name relative to the build folder, so that the name of the delay-load
  # table is the same in every build.
  set(import_library_name libnode_api_delayed.a)
  set(import_library ${CMAKE_CURRENT_BINARY_DIR}/${import_library_name})
  find_program(BCRYPT_NATIVE_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  add_custom_command(
    OUTPUT ${import_library}
    COMMAND ${BCRYPT_NATIVE_DLLTOOL} -d ${definitions} --output-delaylib ${import_library_name} -D node.exe
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${definitions}
    COMMENT "Delay-import library of the host's Node-API"
    VERBATIM
  )
  string(MAKE_C_IDENTIFIER ${import_library_name} import_library_label)
  add_custom_target(${target}_node_import DEPENDS ${import_library})
  add_dependencies(${target} ${target}_node_import)
  # A DLL is a run-time artifact to CMake; it goes where the add-on goes elsewhere.
  if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  target_compile_definitions(${target} PRIVATE BUILDING_NODE_EXTENSION)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/napi/node_api_host_windows.cpp)
  target_compile_definitions(${target} PRIVATE
    BCRYPT_NATIVE_NODE_API_IMPORTS=__DELAY_IMPORT_DESCRIPTOR_${import_library_label})
  bcrypt_native_strict(${target})
  target_link_libraries(${target} PRIVATE ${import_library})
  target_link_options(${target} PRIVATE
    -static -static-libgcc -static-libstdc++ -Wl,--gc-sections -Wl,--no-insert-timestamp)
endfunction()

# macOS: Node-API resolves from the executable at load; Apple's linker keeps
# the export list and binds everything at load.
function(bcrypt_native_link_apple_addon target)
  target_link_options(${target} PRIVATE
    "SHELL:-undefined dynamic_lookup"
    -Wl,-exported_symbol,_napi_register_module_v1
    -Wl,-bind_at_load
    -Wl,-dead_strip
  )
endfunction()

# ELF (Linux with glibc or musl, FreeBSD): a version script leaves
# napi_register_module_v1 the only dynamic symbol, and symbols of static
# libraries (mimalloc when bundled) stay local; never unloaded (NODELETE),
# bound at load (BIND_NOW). zig's linker driver passes neither --exclude-libs
# nor --no-undefined-version on: there the version script alone keeps the
# libraries' symbols local, and the binary's export test catches a missing
# entry point.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,--exclude-libs,ALL BCRYPT_NATIVE_LINKER_EXCLUDE_LIBS)
check_linker_flag(CXX -Wl,--no-undefined-version BCRYPT_NATIVE_LINKER_NO_UNDEFINED_VERSION)
function(bcrypt_native_link_elf_addon target exports_map)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${exports_map}
    -Wl,--gc-sections
    -Wl,-z,nodelete
    -Wl,-z,now
  )
  if(BCRYPT_NATIVE_LINKER_EXCLUDE_LIBS)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
  if(BCRYPT_NATIVE_LINKER_NO_UNDEFINED_VERSION)
    target_link_options(${target} PRIVATE -Wl,--no-undefined-version)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
endfunction()

function(bcrypt_native_link_addon target exports_map)
  target_include_directories(${target} SYSTEM PRIVATE ${NODE_API_HEADERS_DIR}/include)
  if(WIN32)
    bcrypt_native_link_windows_addon(${target})
  elseif(APPLE)
    bcrypt_native_link_apple_addon(${target})
  else()
    bcrypt_native_link_elf_addon(${target} ${exports_map})
  endif()
endfunction()
