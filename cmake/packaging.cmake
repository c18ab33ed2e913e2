# Installing the update tool as a desktop program (`cmake --install`) and its Debian
# package (cpack, or scripts/package): the program, a launcher that runs it in the
# user's work folder, the command-line programs once built, manual pages, the menu entry,
# icons in the hicolor theme, the udev rule for the PL2303 cable, the README with the
# guides of docs/, the changelog and the licence (as Debian's copyright file).
#
# Everything here belongs to the install component "q7n4-update"; the package holds
# that component only, so test and demo tools never end up in it.

set(Q7N4_PACKAGE_NAME q7n4-update)
set(q7n4_component ${Q7N4_PACKAGE_NAME})
set(q7n4_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(q7n4_doc_dir share/doc/${Q7N4_PACKAGE_NAME})

# Everything the package needs built; scripts/package builds just this. Installing (and
# so cpack) does not build the whole tree first: tests and tools are not in the package.
add_custom_target(q7n4_package_contents)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The programs: the window, the command-line flasher and station and the bench window once
# they are built
# (each with its manual page, below). Debian strips .comment and .note as well as the
# symbols (lintian asks for it); cpack strips the symbols itself.
set(q7n4_packaged_programs)
foreach(program q7n4-update q7n4-flash q7n4-station q7n4-bench)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT ${q7n4_component})
    if(CMAKE_OBJCOPY)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${q7n4_component})
    endif()
    add_dependencies(q7n4_package_contents ${program})
    list(APPEND q7n4_packaged_programs ${program})
  endif()
endforeach()

install(PROGRAMS ${q7n4_packaging_dir}/q7n4-update-launcher DESTINATION bin COMPONENT ${q7n4_component})
list(APPEND q7n4_packaged_programs q7n4-update-launcher)

# Manual pages and the changelog are installed compressed as Debian wants them: gzip -9,
# without the name and time stamp (-n) so that the same source gives the same package.
set(q7n4_gzipped_docs)
function(q7n4_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/packaging/gzipped/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  install(FILES ${copy}.gz DESTINATION ${destination} COMPONENT ${q7n4_component})
  set(q7n4_gzipped_docs ${q7n4_gzipped_docs} ${copy}.gz PARENT_SCOPE)
endfunction()

# A manual page for each installed program, and only for those.
foreach(program IN LISTS q7n4_packaged_programs)
  q7n4_install_gzipped(${q7n4_packaging_dir}/man/${program}.1 share/man/man1)
endforeach()

# The package is native (no Debian revision: its makers are the program's), so the
# changelog is changelog.gz. Its newest entry must be this version.
set(q7n4_changelog ${q7n4_packaging_dir}/changelog)
file(STRINGS ${q7n4_changelog} q7n4_changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." q7n4_version_pattern ${PROJECT_VERSION})
if(NOT q7n4_changelog_head MATCHES "^${Q7N4_PACKAGE_NAME} \\(${q7n4_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${q7n4_changelog_head}': "
                      "its newest entry must be ${Q7N4_PACKAGE_NAME} (${PROJECT_VERSION})")
endif()
q7n4_install_gzipped(${q7n4_changelog} ${q7n4_doc_dir})

add_custom_target(q7n4_gzipped_docs ALL DEPENDS ${q7n4_gzipped_docs})
add_dependencies(q7n4_package_contents q7n4_gzipped_docs)
install(FILES ${q7n4_packaging_dir}/q7n4-update.desktop DESTINATION share/applications
        COMPONENT ${q7n4_component})
if(TARGET q7n4-bench)
  install(FILES ${q7n4_packaging_dir}/q7n4-bench.desktop DESTINATION share/applications
          COMPONENT ${q7n4_component})
endif()
# udev reads /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d alike.
install(FILES ${q7n4_packaging_dir}/70-q7n4-pl2303.rules DESTINATION lib/udev/rules.d
        COMPONENT ${q7n4_component})

# The licence also as Debian's copyright file, made from LICENSE so there is one text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE q7n4_license_text)
string(REGEX REPLACE "\n$" "" q7n4_license_text "${q7n4_license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" q7n4_license_text "${q7n4_license_text}")
string(REGEX REPLACE "\n" "\n " q7n4_license_text "${q7n4_license_text}")
set(q7n4_copyright_file ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright)
file(CONFIGURE OUTPUT ${q7n4_copyright_file} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${Q7N4_PACKAGE_NAME}

Files: *
Copyright: 2026 the Q7N4 update tool developers
License: MIT

License: MIT
 ${q7n4_license_text}
" @ONLY)
# The copyright file carries the licence, so LICENSE itself is not installed again.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${q7n4_copyright_file}
        DESTINATION ${q7n4_doc_dir} COMPONENT ${q7n4_component})
# The guides beside the README, in docs/ as in the repository with their pictures, so
# that its links lead to them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${q7n4_doc_dir}/docs
        COMPONENT ${q7n4_component} FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# Icons: the window's own 32x32 icon, and the other sizes that menus and docks ask for,
# scaled from it at build time. The icon is pixel art: whole multiples keep its pixels
# sharp (point filter), the other sizes are resampled.
set(q7n4_icon_source ${PROJECT_SOURCE_DIR}/src/app/resources/icon.png)
set(q7n4_icon_sizes 16 22 24 48 64 128 256)
if(EXISTS ${q7n4_icon_source})
  install(FILES ${q7n4_icon_source} DESTINATION share/icons/hicolor/32x32/apps
          RENAME ${Q7N4_PACKAGE_NAME}.png COMPONENT ${q7n4_component})
  find_program(Q7N4_CONVERT convert DOC "ImageMagick's convert, scales the menu icon")
  if(Q7N4_CONVERT)
    set(q7n4_icon_outputs)
    foreach(size IN LISTS q7n4_icon_sizes)
      set(dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/icons/${size}x${size}/apps)
      set(icon ${dir}/${Q7N4_PACKAGE_NAME}.png)
      math(EXPR remainder "${size} % 32")
      if(remainder EQUAL 0)
        set(filter -filter point)
      else()
        set(filter)
      endif()
      # No date chunks, so that the same source gives the same package.
      add_custom_command(
        OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${Q7N4_CONVERT} ${q7n4_icon_source} ${filter} -resize ${size}x${size} -strip
                -define png:exclude-chunks=date,time PNG32:${icon}
        DEPENDS ${q7n4_icon_source}
        COMMENT "Scaling the menu icon to ${size}x${size}"
        VERBATIM)
      list(APPEND q7n4_icon_outputs ${icon})
      install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps
              COMPONENT ${q7n4_component})
    endforeach()
    add_custom_target(q7n4_menu_icons ALL DEPENDS ${q7n4_icon_outputs})
    add_dependencies(q7n4_package_contents q7n4_menu_icons)
  else()
    message(WARNING "convert (ImageMagick) not found: only the 32x32 menu icon is installed")
  endif()
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${Q7N4_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Q7N4 update tool developers")
set(CPACK_PACKAGE_CONTACT "Q7N4 update tool developers <q7n4-update@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for the Tolvek Q7N4 phone")
set(CPACK_PACKAGE_DESCRIPTION
    "Writes a new firmware image into a Tolvek Q7N4 phone attached through its
PL2303 USB-to-serial cable: it catches the phone's boot ROM, uploads the boot
loader, checks the phone's model, region and version, and downloads the image
block by block while a progress bar advances. The window is in Traditional
Chinese. The bench window updates many phones at once, a tile per cable. The
menu entries run the tool in ~/Q7N4-Update, where the firmware
image and boot921.hex belong. A udev rule gives the dialout group the cable
and keeps ModemManager away from it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-arphic-uming)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${q7n4_packaging_dir}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${q7n4_component};/")
include(CPack)

# The launcher on its own (a shell script): the work folder and the cable's COM4 link.
add_test(NAME packaging_launcher COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/test_launcher.sh
                                         ${q7n4_packaging_dir}/q7n4-update-launcher)
set_tests_properties(packaging_launcher PROPERTIES LABELS packaging TIMEOUT 60)

if(TARGET q7n4-update AND TARGET sample_files AND NOT Q7N4_SANITIZE)
  # Packaging a sanitizer build would ship its runtime; this test belongs to plain builds.
  add_test(NAME packaging_deb
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/test_package.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:sample_files> ${q7n4_packaged_programs})
  set_tests_properties(packaging_deb PROPERTIES LABELS packaging TIMEOUT 900
                                                RESOURCE_LOCK q7n4_installed_package)
endif()
