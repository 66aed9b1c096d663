# The page's tests run by node's test runner: the wasm player against the native one (node), and
# the page in Debian's headless chromium through puppeteer-core (from npm, installed by make web
# into the web build). Registered only when the web build's site is there.
find_program(RETRACE_NODE node)
set(web_node_modules ${RETRACE_WEB_SITE}/../npm/node_modules)
if(NOT web_page_found OR NOT RETRACE_NODE)
  message(STATUS "The page's tests are left out: no web build (make web) or no node")
  return()
endif()
set(web_environment
    RETRACE_SITE=${RETRACE_WEB_SITE} RETRACE_PLAYER=$<TARGET_FILE:retrace>
    RETRACE_KIT=$<TARGET_FILE:retrace-kit> RETRACE_NODE_MODULES=${web_node_modules})
add_test(NAME web.wasm_player
         COMMAND ${RETRACE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/wasm_player.test.mjs)
set_tests_properties(web.wasm_player PROPERTIES ENVIRONMENT "${web_environment}" TIMEOUT 300)
add_test(NAME web.audio_worklet
         COMMAND ${RETRACE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/audio_worklet.test.mjs)
set_tests_properties(web.audio_worklet PROPERTIES ENVIRONMENT "${web_environment}" TIMEOUT 600)
add_test(NAME web.studio_core
         COMMAND ${RETRACE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/studio_core.test.mjs)
set_tests_properties(web.studio_core PROPERTIES ENVIRONMENT "${web_environment}" TIMEOUT 300)
find_program(RETRACE_CHROMIUM chromium)
if(RETRACE_CHROMIUM AND EXISTS ${web_node_modules}/puppeteer-core)
  add_test(NAME web.page
           COMMAND ${RETRACE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/page.test.mjs)
  set_tests_properties(web.page PROPERTIES
                       ENVIRONMENT "${web_environment};RETRACE_CHROMIUM=${RETRACE_CHROMIUM}"
                       TIMEOUT 300)
else()
  message(STATUS "The page's browser test is left out: no chromium or puppeteer-core (make web)")
endif()
if(RETRACE_CHROMIUM AND EXISTS ${web_node_modules}/puppeteer-core)
  add_test(NAME web.studio
           COMMAND ${RETRACE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/studio.test.mjs)
  set_tests_properties(web.studio PROPERTIES
                       ENVIRONMENT "${web_environment};RETRACE_CHROMIUM=${RETRACE_CHROMIUM}"
                       TIMEOUT 300)
endif()
