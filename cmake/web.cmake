# The page: the player built with emscripten into ${CMAKE_BINARY_DIR}/site, from the same platform
# and program sources as the native player, with the page's host in place of the window.
#
#   cmake's emscripten toolchain (emcmake cmake -S . -B build-web -DRETRACE_SHOW_DIR=DIR)
#
# RETRACE_SHOW_DIR is the built-in show's five files as a native build makes them (BUILD/show).
# No SDL, FFmpeg or other library of the desktop is looked for: the page draws with a canvas and
# plays its sound through an audio worklet.
set(RETRACE_SHOW_DIR "${CMAKE_SOURCE_DIR}/build/show"
    CACHE PATH "The built-in show's five files, made by the native build")
set(site ${CMAKE_BINARY_DIR}/site)

# emscripten's optimiser needs Debian's acorn, which a node of another origin does not look for.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

add_compile_options(-Wall -Wextra -Wpedantic -Werror -fexceptions)
add_link_options(-fexceptions)

function(retrace_web_library name)
  cmake_parse_arguments(ARG "FLAT" "" "DIRS;FILES" ${ARGN})
  set(sources ${ARG_FILES})
  foreach(dir IN LISTS ARG_DIRS)
    if(ARG_FLAT)
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    else()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    endif()
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

retrace_web_library(retrace_platform DIRS platform)
retrace_web_library(retrace_program DIRS program effects sound control)
target_link_libraries(retrace_program PUBLIC retrace_platform)
# What the hosts and the kit write and read, less the PNG files: the page has no libpng and
# writes no picture.
retrace_web_library(retrace_files DIRS files)
get_target_property(files_sources retrace_files SOURCES)
list(FILTER files_sources EXCLUDE REGEX "/png_[a-z_]*\\.cpp$")
set_target_properties(retrace_files PROPERTIES SOURCES "${files_sources}")
target_link_libraries(retrace_files PUBLIC retrace_program)
# The check of a show folder and the formats' cores it reads with, as in the native build.
retrace_web_library(retrace_check DIRS check)
target_link_libraries(retrace_check PUBLIC retrace_program retrace_files)
# The show session, the speaker's sound and the page's own host.
retrace_web_library(retrace_host_sound DIRS host/sound)
target_link_libraries(retrace_host_sound PUBLIC retrace_platform)
retrace_web_library(retrace_host_session DIRS host/session)
target_link_libraries(retrace_host_session PUBLIC retrace_program retrace_host_sound)
retrace_web_library(retrace_web_host DIRS host/web)
target_link_libraries(retrace_web_host PUBLIC retrace_host_session)

set(web_exports _malloc _free _web_clear_files _web_add_file _web_check_files _web_report _web_read_limits
                _web_key
                _web_run _web_message _web_tail_samples _web_tail_sample_count)
list(JOIN web_exports "," web_exports_list)
# The page's entry: its own room of app/.
file(GLOB web_entry_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/web/*.cpp)
add_executable(retrace_web ${web_entry_sources})
set_target_properties(retrace_web PROPERTIES OUTPUT_NAME retrace SUFFIX .js
                                             RUNTIME_OUTPUT_DIRECTORY ${site})
target_link_libraries(retrace_web PRIVATE retrace_web_host retrace_check)
# The page's waits suspend the program through Asyncify. The show's end is a C++ exception, caught
# in JavaScript-based exception handling (the wasm kind does not survive Asyncify's pass here).
target_link_options(retrace_web PRIVATE
  --no-entry -sMODULARIZE=1 -sEXPORT_NAME=createRetrace -sENVIRONMENT=web,worker,node
  -sASYNCIFY=1 -sASYNCIFY_IMPORTS=[web_present] -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=[${web_exports_list}]
  -sEXPORTED_RUNTIME_METHODS=[ccall,UTF8ToString,stringToUTF8,lengthBytesUTF8]
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0
  --js-library ${CMAKE_SOURCE_DIR}/web/imports.js)
set_property(TARGET retrace_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/imports.js)
# The page's own files, and the built-in show beside them.
set(page_files index.html pacing.js player.js player-worker.js audio-worklet.js)
set(site_outputs)
foreach(f IN LISTS page_files)
  add_custom_command(OUTPUT ${site}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${site}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f} VERBATIM)
  list(APPEND site_outputs ${site}/${f})
endforeach()
# The page's icon is the desktop entry's, which the native build draws beside the show.
set(RETRACE_ICON "${RETRACE_SHOW_DIR}/../icon/retrace.png"
    CACHE FILEPATH "The icon the native build draws (BUILD/icon/retrace.png)")
if(NOT EXISTS ${RETRACE_ICON})
  message(FATAL_ERROR "the page's icon ${RETRACE_ICON} is not there: build the native player "
                      "first (make build), or give -DRETRACE_ICON=FILE")
endif()
add_custom_command(OUTPUT ${site}/favicon.png
  COMMAND ${CMAKE_COMMAND} -E copy ${RETRACE_ICON} ${site}/favicon.png
  DEPENDS ${RETRACE_ICON} VERBATIM)
list(APPEND site_outputs ${site}/favicon.png)
foreach(f font32.fnt text1.cod text2.cod bild.pcm sp.smp)
  if(NOT EXISTS ${RETRACE_SHOW_DIR}/${f})
    message(FATAL_ERROR "the built-in show's ${f} is not in ${RETRACE_SHOW_DIR}: build the native "
                        "player first (make build), or give -DRETRACE_SHOW_DIR=FOLDER")
  endif()
  add_custom_command(OUTPUT ${site}/show/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${RETRACE_SHOW_DIR}/${f} ${site}/show/${f}
    DEPENDS ${RETRACE_SHOW_DIR}/${f} VERBATIM)
  list(APPEND site_outputs ${site}/show/${f})
endforeach()
add_custom_target(retrace_site ALL DEPENDS ${site_outputs})

# --- The studio: a page that makes a show, its format core the kit's own code.
# The kit's own folder holds its format code; kit/files/ what reads and writes through the
# desktop's libraries (FreeType, libsndfile and soxr, libpng), which the page does without.
retrace_web_library(retrace_studio_kit FLAT DIRS kit)
target_link_libraries(retrace_studio_kit PUBLIC retrace_check)
set(studio_exports _malloc _free _studio_text _studio_picture _studio_font_from_sheet
                   _studio_font_from_shapes _studio_ramps _studio_sample _studio_bytes
                   _studio_byte_count _studio_messages _studio_left _studio_picture_rgba
                   _studio_picture_width _studio_picture_height
                   _studio_text_markup _studio_font_view _studio_picture_view)
list(JOIN studio_exports "," studio_exports_list)
file(GLOB studio_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/studio/*.cpp)
add_executable(retrace_studio_core ${studio_sources})
set_target_properties(retrace_studio_core PROPERTIES OUTPUT_NAME studio-core SUFFIX .js
                                                     RUNTIME_OUTPUT_DIRECTORY ${site})
target_link_libraries(retrace_studio_core PRIVATE retrace_studio_kit)
target_link_options(retrace_studio_core PRIVATE
  --no-entry -sMODULARIZE=1 -sEXPORT_NAME=createStudioCore -sENVIRONMENT=web,worker,node
  -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=[${studio_exports_list}]
  -sEXPORTED_RUNTIME_METHODS=[UTF8ToString,stringToUTF8,lengthBytesUTF8]
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0)
# The ZIP library comes from the npm packages `make web` installs beside this build.
set(studio_zip ${CMAKE_BINARY_DIR}/npm/node_modules/fflate/umd/index.js)
add_custom_command(OUTPUT ${site}/fflate.js
  COMMAND ${CMAKE_COMMAND} -E copy ${studio_zip} ${site}/fflate.js
  DEPENDS ${studio_zip} VERBATIM)
set(studio_outputs ${site}/fflate.js)
foreach(f studio.html studio.js)
  add_custom_command(OUTPUT ${site}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${site}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f} VERBATIM)
  list(APPEND studio_outputs ${site}/${f})
endforeach()
add_custom_target(retrace_studio_site ALL DEPENDS ${studio_outputs})
