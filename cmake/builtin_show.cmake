# The built-in show's five files, from assets/show/, each embedded as a byte array. A file that is
# not there yet is left out, and the player then reports it as missing like any other.
set(builtin_dir ${CMAKE_SOURCE_DIR}/assets/show)
set(builtin_files)
foreach(f font32.fnt text1.cod text2.cod bild.pcm sp.smp)
  if(EXISTS ${builtin_dir}/${f})
    list(APPEND builtin_files ${f})
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${builtin_dir})
set(builtin_cpp ${CMAKE_BINARY_DIR}/generated/builtin_show_data.cpp)
set(builtin_inputs)
foreach(f IN LISTS builtin_files)
  list(APPEND builtin_inputs ${builtin_dir}/${f})
endforeach()
add_custom_command(
  OUTPUT ${builtin_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${builtin_cpp} -DDIR=${builtin_dir} "-DFILES=${builtin_files}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${builtin_inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Embedding the built-in show")
add_library(retrace_builtin_show STATIC ${builtin_cpp})
target_include_directories(retrace_builtin_show PUBLIC ${CMAKE_SOURCE_DIR}/src)
