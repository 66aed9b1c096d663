# Everything a user gets from `cmake --install` or the Debian package: both programs, their man
# pages (made from their --help), bash completion, a desktop entry with an icon from the show, and
# the copyright and changelog files Debian asks of every package.

# Installed pages are compressed as Debian installs them, without the name or time that would make
# two builds of one source differ.
find_program(GZIP_COMMAND gzip REQUIRED)

# Man pages: each program's --help (and every kit command's) turned into a page, and compressed.
add_executable(retrace_man_page ${CMAKE_SOURCE_DIR}/tools/man_page.cpp)
set(man_dir ${CMAKE_BINARY_DIR}/man)
foreach(program retrace retrace-kit)
  add_custom_command(
    OUTPUT ${man_dir}/${program}.1 ${man_dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND retrace_man_page $<TARGET_FILE:${program}> ${program} ${PROJECT_VERSION}
            ${man_dir}/${program}.1
    COMMAND ${GZIP_COMMAND} -9nkf ${man_dir}/${program}.1
    DEPENDS ${program} retrace_man_page
    VERBATIM
    COMMENT "Writing the man page of ${program}")
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
endforeach()
add_custom_target(retrace_man_pages ALL DEPENDS ${man_pages})

# The changelog, in Debian's format; its newest entry must name this version, so that a new
# version cannot be packaged without saying what changed.
set(changelog_source ${CMAKE_SOURCE_DIR}/data/changelog)
file(STRINGS ${changelog_source} changelog_first_line LIMIT_COUNT 1)
if(NOT changelog_first_line MATCHES "^retrace \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/changelog: the newest entry is '${changelog_first_line}'; "
                      "give version ${PROJECT_VERSION} an entry first")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
set(changelog_gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -E copy ${changelog_source} ${CMAKE_BINARY_DIR}/doc/changelog
  COMMAND ${GZIP_COMMAND} -9nf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${changelog_source}
  VERBATIM
  COMMENT "Compressing the changelog")
add_custom_target(retrace_changelog ALL DEPENDS ${changelog_gz})

# The icon: the show's big letters and wave line, cut from a headless screenshot of the built-in
# show.
set(icon_frame 900)
add_executable(retrace_make_icon ${CMAKE_SOURCE_DIR}/assets/generators/make_icon.cpp)
target_link_libraries(retrace_make_icon PRIVATE retrace_files)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/icon/retrace.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  COMMAND retrace --headless --builtin --type n --esc-after ${icon_frame}
          --screenshot ${icon_frame}:${CMAKE_BINARY_DIR}/icon/show.png
  COMMAND retrace_make_icon ${CMAKE_BINARY_DIR}/icon/show.png ${CMAKE_BINARY_DIR}/icon/retrace.png
  DEPENDS retrace retrace_make_icon
  VERBATIM
  COMMENT "Drawing the icon from the built-in show")
add_custom_target(retrace_icon ALL DEPENDS ${CMAKE_BINARY_DIR}/icon/retrace.png)

include(GNUInstallDirs)
install(TARGETS retrace retrace-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# One completion for both programs, found under either name.
foreach(program retrace retrace-kit)
  install(FILES ${CMAKE_SOURCE_DIR}/data/retrace.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/retrace.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/icon/retrace.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make package`: a Debian package whose dependencies come from the shared libraries it links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME retrace)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "retrace maintainers <maintainers@users.noreply.example>")
# Debian keeps the summary under 80 characters and wraps the description's lines at 80.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "frame-exact replay of a small EGA/VGA intro, with recorder and kit")
set(CPACK_PACKAGE_DESCRIPTION
    "retrace plays a small full-screen EGA/VGA intro from the early nineties\n\
exactly as it ran, on an emulated PC of its own, in a window or headless,\n\
and records it to video. Its kit makes the five data files of a show of your\n\
own and writes a show as one web page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A player and recorder of a show, not a game (which Debian keeps in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
