# Writes OUT, the version as the programs print it: the project's version, and the source's
# `git describe` when it is built from a checkout. Run at every build; OUT changes only when the
# text does, so nothing relinks for nothing.
set(text "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --tags
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed
    ERROR_QUIET)
  if(NOT failed AND described)
    set(text "${VERSION} (git ${described})")
  endif()
endif()
set(content "// Made by the build from the project's version and the source's git description.\n")
string(APPEND content "#include \"app/common/version.h\"\n\n")
string(APPEND content "namespace retrace::app {\n\n")
string(APPEND content "const char* version_text() { return \"${text}\"; }\n\n")
string(APPEND content "}  // namespace retrace::app\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
