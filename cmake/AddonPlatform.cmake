# How the add-on is linked on each platform. Node.js loads it as a plug-in:
# the only symbol it needs is napi_register_module_v1, and the Node-API
# functions it calls come from the node executable itself.
if(NOT EXISTS ${NODE_API_HEADERS_DIR}/include/node_api.h)
  message(FATAL_ERROR "No Node-API headers in NODE_API_HEADERS_DIR=${NODE_API_HEADERS_DIR}")
endif()

# Windows: node.exe exports Node-API, so the DLL links against an import
# library made from the headers' definition file; the MinGW runtime (libgcc,
# libstdc++, winpthreads) is linked in, so the DLL needs only system DLLs.
function(bcrypt_native_link_windows_addon target)
  set(definitions ${NODE_API_HEADERS_DIR}/def/node_api.def)
  set(import_library ${CMAKE_CURRENT_BINARY_DIR}/libnode_api.a)
  find_program(BCRYPT_NATIVE_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  add_custom_command(
    OUTPUT ${import_library}
    COMMAND ${BCRYPT_NATIVE_DLLTOOL} -d ${definitions} -l ${import_library} -D node.exe
    DEPENDS ${definitions}
    COMMENT "Import library of node.exe's Node-API"
    VERBATIM
  )
  add_custom_target(${target}_node_import DEPENDS ${import_library})
  add_dependencies(${target} ${target}_node_import)
  # A DLL is a run-time artifact to CMake; it goes where the add-on goes elsewhere.
  if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  target_compile_definitions(${target} PRIVATE BUILDING_NODE_EXTENSION)
  target_link_libraries(${target} PRIVATE ${import_library})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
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
