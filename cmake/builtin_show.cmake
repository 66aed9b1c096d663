# The built-in show, made at build time from the sources in assets/ and embedded in the binaries.
#
#   assets/generators/make_picture.cpp -> scene.png  --picture encode-->        bild.pcm
#   assets/generators/make_music.cpp   -> loop.wav   --sample encode --loop-->  sp.smp
#   DejaVu Sans Bold                   --font build-->                          font32.fnt
#   assets/text/scroll.txt, wave.txt   --text encode-->                         text1.cod, text2.cod
#
# The kit that makes them is retrace-kit-core, which does not embed the show: retrace-kit embeds
# it (for export-builtin), so it cannot also be the tool that makes it. The files are checked with
# `check` before they are embedded; an error there fails the build.
set(show_assets ${CMAKE_SOURCE_DIR}/assets)
set(show_work ${CMAKE_BINARY_DIR}/show-sources)  # what the generators make
set(show_dir ${CMAKE_BINARY_DIR}/show)           # the five files
file(MAKE_DIRECTORY ${show_work} ${show_dir})

find_file(RETRACE_SHOW_FONT DejaVuSans-Bold.ttf
          PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/dejavu
          DOC "DejaVu Sans Bold, the built-in show's big letters (fonts-dejavu-core)" REQUIRED)
# The big letters: bold, grey at the top through cyan to magenta, over a blue drop shadow; every
# colour of the ramp is odd, so the whole letter shows in its reflection.
set(show_font_options --scheme shadow --ramp 7,7,3,3,5,5 --shadow-colour 1 --shadow-offset 2
                      --margin 0 --threshold 100)

add_executable(retrace_make_picture ${show_assets}/generators/make_picture.cpp)
target_link_libraries(retrace_make_picture PRIVATE retrace_kit_lib)
add_executable(retrace_make_music ${show_assets}/generators/make_music.cpp)
target_link_libraries(retrace_make_music PRIVATE retrace_kit_lib PkgConfig::SNDFILE)

add_custom_command(
  OUTPUT ${show_work}/scene.png
  COMMAND retrace_make_picture ${show_work}/scene.png
  DEPENDS retrace_make_picture
  VERBATIM
  COMMENT "Drawing the built-in show's picture")
add_custom_command(
  OUTPUT ${show_dir}/bild.pcm
  COMMAND retrace-kit-core picture encode ${show_work}/scene.png ${show_dir}/bild.pcm
  DEPENDS ${show_work}/scene.png retrace-kit-core
  VERBATIM
  COMMENT "Coding bild.pcm")

add_custom_command(
  OUTPUT ${show_work}/loop.wav
  COMMAND retrace_make_music ${show_work}/loop.wav
  DEPENDS retrace_make_music
  VERBATIM
  COMMENT "Playing the built-in show's music")
add_custom_command(
  OUTPUT ${show_dir}/sp.smp
  COMMAND retrace-kit-core sample encode --loop ${show_work}/loop.wav ${show_dir}/sp.smp
  DEPENDS ${show_work}/loop.wav retrace-kit-core
  VERBATIM
  COMMENT "Laying out sp.smp")

add_custom_command(
  OUTPUT ${show_dir}/font32.fnt
  COMMAND retrace-kit-core font build ${RETRACE_SHOW_FONT} ${show_dir}/font32.fnt
          ${show_font_options}
  DEPENDS ${RETRACE_SHOW_FONT} retrace-kit-core
  VERBATIM
  COMMENT "Building font32.fnt")

foreach(text scroll wave)
  if(text STREQUAL scroll)
    set(stored text1.cod)
  else()
    set(stored text2.cod)
  endif()
  add_custom_command(
    OUTPUT ${show_dir}/${stored}
    COMMAND retrace-kit-core text encode ${show_assets}/text/${text}.txt ${show_dir}/${stored}
            --${text}
    DEPENDS ${show_assets}/text/${text}.txt retrace-kit-core
    VERBATIM
  COMMENT "Encoding ${stored}")
endforeach()

set(builtin_files font32.fnt text1.cod text2.cod bild.pcm sp.smp)
list(TRANSFORM builtin_files PREPEND ${show_dir}/ OUTPUT_VARIABLE builtin_paths)
add_custom_command(
  OUTPUT ${show_work}/checked.stamp
  COMMAND retrace-kit-core check ${show_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${show_work}/checked.stamp
  DEPENDS ${builtin_paths} retrace-kit-core
  VERBATIM
  COMMENT "Checking the built-in show")

set(builtin_cpp ${CMAKE_BINARY_DIR}/generated/builtin_show_data.cpp)
list(JOIN builtin_files "," builtin_names)  # a ; would split the command line
add_custom_command(
  OUTPUT ${builtin_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${builtin_cpp} -DDIR=${show_dir} -DFILES=${builtin_names}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${builtin_paths} ${show_work}/checked.stamp ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  VERBATIM
  COMMENT "Embedding the built-in show")
add_library(retrace_builtin_show STATIC ${builtin_cpp})
target_include_directories(retrace_builtin_show PUBLIC ${CMAKE_SOURCE_DIR}/src)
