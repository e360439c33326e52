# The Blowfish table generator runs during the build, so a cross build needs
# it compiled for the build machine, not the target: with the build machine's
# own compiler (BCRYPT_NATIVE_HOST_CXX).
set(BCRYPT_NATIVE_HOST_CXX c++ CACHE STRING "The build machine's C++ compiler, for tools run during a cross build")

# Sets `out_var` to something a custom command can run: the generator target
# in a native build, the path of a build-machine executable in a cross build.
function(bcrypt_native_table_generator out_var source)
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(generate_blowfish_tables ${source})
    bcrypt_native_strict(generate_blowfish_tables)
    set(${out_var} generate_blowfish_tables PARENT_SCOPE)
    return()
  endif()
  set(host_generator ${CMAKE_CURRENT_BINARY_DIR}/host/generate_blowfish_tables)
  add_custom_command(
    OUTPUT ${host_generator}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
    COMMAND ${BCRYPT_NATIVE_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -o ${host_generator} ${source}
    DEPENDS ${source}
    COMMENT "Building the Blowfish table generator for the build machine"
    VERBATIM
  )
  set(${out_var} ${host_generator} PARENT_SCOPE)
endfunction()
