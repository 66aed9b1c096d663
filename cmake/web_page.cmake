# The web page's files embedded in retrace-kit, for `retrace-kit web`: taken from the web build's
# site (make web) when it exists as this build is configured; without it the kit says that it was
# built without the page. `make web` configures this build again once the site is made.
set(RETRACE_WEB_SITE "${CMAKE_SOURCE_DIR}/build-web/site"
    CACHE PATH "The web build's site, embedded in retrace-kit for its web command")
set(web_page_files index.html retrace.js retrace.wasm pacing.js player.js player-worker.js
    audio-worklet.js favicon.png)
set(web_page_cpp ${CMAKE_BINARY_DIR}/generated/web_page_data.cpp)
set(web_page_found ON)
foreach(f IN LISTS web_page_files)
  if(NOT EXISTS ${RETRACE_WEB_SITE}/${f})
    set(web_page_found OFF)
  endif()
endforeach()
if(web_page_found)
  message(STATUS "retrace-kit embeds the web page from ${RETRACE_WEB_SITE}")
  list(TRANSFORM web_page_files PREPEND ${RETRACE_WEB_SITE}/ OUTPUT_VARIABLE web_page_paths)
  list(JOIN web_page_files "," web_page_names)
  # A site removed again (its build cleaned) configures this build again, without the page.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web_page_paths})
  add_custom_command(
    OUTPUT ${web_page_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${web_page_cpp} -DDIR=${RETRACE_WEB_SITE} -DFILES=${web_page_names}
            -DHEADER=app/kit/web_page.h -DFUNCTION=web_page_files -DTYPE=WebPageFile
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${web_page_paths} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    VERBATIM
    COMMENT "Embedding the web page")
else()
  message(STATUS "retrace-kit is built without the web page (no ${RETRACE_WEB_SITE}: make web)")
  file(WRITE ${web_page_cpp}.tmp
       "// Generated: this kit is built without the web page.\n#include \"app/kit/web_page.h\"\n\n"
       "namespace retrace {\n\nstd::vector<WebPageFile> web_page_files() {\n  return {};\n}\n\n"
       "}  // namespace retrace\n")
  file(COPY_FILE ${web_page_cpp}.tmp ${web_page_cpp} ONLY_IF_DIFFERENT)
endif()
# Whether the page is in, asked without copying it (--version says it).
set(web_page_status_cpp ${CMAKE_BINARY_DIR}/generated/web_page_status.cpp)
if(web_page_found)
  set(web_page_built_in true)
else()
  set(web_page_built_in false)
endif()
file(WRITE ${web_page_status_cpp}.tmp
     "// Generated: whether this kit is built with the web page.\n#include \"app/kit/web_page.h\"\n\n"
     "namespace retrace {\n\nbool web_page_built_in() {\n  return ${web_page_built_in};\n}\n\n"
     "}  // namespace retrace\n")
file(COPY_FILE ${web_page_status_cpp}.tmp ${web_page_status_cpp} ONLY_IF_DIFFERENT)
add_library(retrace_web_page STATIC ${web_page_cpp} ${web_page_status_cpp})
target_include_directories(retrace_web_page PUBLIC ${CMAKE_SOURCE_DIR}/src)
