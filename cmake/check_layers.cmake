# The house's layers, checked: every #include "FOLDER/..." in src/ must name a room that the
# including room may use. Run as a test (cmake -DSOURCE_DIR=... -P check_layers.cmake); it lists
# every include across a forbidden edge and fails when there is one. docs/house.md draws the plan.
#
# Rooms, bottom up, and what each may include besides itself:
#   platform                                      the emulated PC
#   program      platform                         the program's base: state records, formats
#   effects      program platform                 what is drawn
#   sound        program platform                 the sample player
#   control      effects sound program platform   start-up, frame loop, shut-down
#   files        program platform                 output files, reading, PNG, WAV
#   check        files program platform           the check of a show, the formats' cores
#   kit          check files program platform     the converters of the five formats
#   host/sound   platform                         the speaker's sound
#   host/session host/sound control effects sound program platform
#                                                 the show session every host drives
#   host         host/session host/sound control effects sound program files platform
#                                                 the native outputs and recordings
#   host/headless  host host/session host/sound program files platform   the headless recorder
#   host/preview   host host/session host/sound control effects program files platform
#                                                 the kit's preview of the player's screen and sound
#   host/window  host host/session host/sound program files platform   the SDL window
#   host/web     host/session host/sound control effects sound program platform   the page
#   app/common   platform                         what both command lines share
#   app/player   app/common host/window host/headless host host/session host/sound check
#                control effects sound program files platform
#                                                 retrace: never the kit's converters
#   app/kit      app/common kit check host/preview host host/session host/sound control effects
#                sound program files platform     retrace-kit
#   app/web      host/web host/session host/sound check control effects sound program files
#                platform
#                                                 the page's entry: never the kit's converters
#   app/studio   kit check files program platform the studio page's format core
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -P check_layers.cmake")
endif()

set(below_platform "")
set(below_program platform)
set(below_effects program platform)
set(below_sound program platform)
set(below_control effects sound program platform)
set(below_files program platform)
set(below_check files program platform)
set(below_kit check files program platform)
set(below_host_sound platform)
set(below_host_session host/sound control effects sound program platform)
set(below_host host/session host/sound control effects sound program files platform)
set(below_host_headless host host/session host/sound program files platform)
set(below_host_preview host host/session host/sound control effects program files platform)
set(below_host_window host host/session host/sound program files platform)
set(below_host_web host/session host/sound control effects sound program platform)
set(below_app_common platform)
set(below_app_player app/common host/window host/headless host host/session host/sound check
    control effects sound program files platform)
set(below_app_kit app/common kit check host/preview host host/session host/sound control effects
    sound program files platform)
set(below_app_web host/web host/session host/sound check control effects sound program files
    platform)
set(below_app_studio kit check files program platform)

# The room of a path below src/: host's subfolders are rooms of their own, record belongs to host;
# app is one room for each program and one for what they share.
function(room_of path out)
  string(REGEX MATCH "^[a-z_]+(/[a-z_]+)?" head "${path}")
  string(REGEX MATCH "^[a-z_]+" first "${path}")
  if(NOT path STREQUAL "${head}.h" AND NOT path STREQUAL "${head}.cpp")
    if(head MATCHES "^host/(window|sound|web|session|headless|preview)$"
       OR head MATCHES "^app/[a-z_]+$")
      set(${out} "${head}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(crossings "")
foreach(source IN LISTS sources)
  room_of("${source}" from)
  string(REPLACE "/" "_" key "${from}")
  if(NOT DEFINED below_${key})
    list(APPEND crossings "src/${source}: the folder ${from} has no place in the house plan")
    continue()
  endif()
  set(allowed ${from} ${below_${key}})
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "/")
      continue()  # a file beside it
    endif()
    room_of("${target}" to)
    if(NOT to IN_LIST allowed)
      list(APPEND crossings "src/${source}: ${from} includes ${target} (${to} is not below ${from})")
    endif()
  endforeach()
endforeach()

if(crossings)
  list(JOIN crossings "\n  " listed)
  message(FATAL_ERROR "includes across the house's layers:\n  ${listed}")
endif()
list(LENGTH sources count)
message(STATUS "house layers hold: ${count} files, no include across a layer")
