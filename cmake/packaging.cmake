# Installed documentation (manual pages, copyright, changelog) and the Debian package.
#
# Debian wants manual pages and the changelog compressed with gzip -9n (no name, no time
# stamp, so the bytes do not depend on when they were built); they are compressed at
# build time into ${CMAKE_BINARY_DIR}/packaging and installed from there. The copyright
# file stays uncompressed.
#
#   cmake --build build && cmake --install build           the tools, their manual pages and
#                                                          the copyright file
#   cpack --config build/CPackConfig.cmake -G DEB          crxtools_<version>-1_<arch>.deb,
#                                                          with the Debian changelog and the
#                                                          lintian overrides too
#
# The target crxtools_package_contents builds everything the package holds, for a
# package build that skips the rest of the tree (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).

include(GNUInstallDirs)

set(CRX_PACKAGE_NAME crxtools)
set(CRX_DEB_RELEASE 1)
set(CRX_DEB_VERSION "${PROJECT_VERSION}-${CRX_DEB_RELEASE}")
set(CRX_PACKAGE_MAINTAINER "crxtools developers <crxtools@example.org>")
set(CRX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${CRX_PACKAGE_NAME}")
set(CRX_MANUAL_PAGES pictorn.1 vessilk.1 hoardrift.1 crxtools.1)
set(CRX_INSTALLED_TOOLS pictorn vessilk hoardrift crxtools)

# Installed directories: rwxr-xr-x, whatever the umask of the person building.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(CRX_GZIP gzip)
set(crx_doc_build_dir "${CMAKE_BINARY_DIR}/packaging")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${crx_doc_build_dir}/changelog.Debian @ONLY)

# crx_gzip_file(SOURCE OUTPUT): OUTPUT (ending in .gz) is SOURCE compressed with gzip -9n.
function(crx_gzip_file source output)
  get_filename_component(output_dir "${output}" DIRECTORY)
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${plain}"
    COMMAND ${CRX_GZIP} -9nf "${plain}"
    DEPENDS "${source}"
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

set(crx_doc_outputs)
if(CRX_GZIP)
  foreach(page IN LISTS CRX_MANUAL_PAGES)
    set(compressed "${crx_doc_build_dir}/man/${page}.gz")
    crx_gzip_file("${PROJECT_SOURCE_DIR}/man/${page}" "${compressed}")
    list(APPEND crx_doc_outputs "${compressed}")
    install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  set(changelog "${crx_doc_build_dir}/doc/changelog.Debian.gz")
  crx_gzip_file("${crx_doc_build_dir}/changelog.Debian" "${changelog}")
  list(APPEND crx_doc_outputs "${changelog}")
  install(FILES "${changelog}" DESTINATION "${CRX_DOC_DIR}" COMPONENT deb EXCLUDE_FROM_ALL)
else()
  message(STATUS "gzip not found: manual pages are installed uncompressed")
  foreach(page IN LISTS CRX_MANUAL_PAGES)
    install(FILES "${PROJECT_SOURCE_DIR}/man/${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
endif()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${CRX_DOC_DIR}")
# Where bash-completion looks for a command's completion, by the command's name.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/bash-completion/crxtools"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
# Justified lintian overrides; the file says why for each.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME ${CRX_PACKAGE_NAME}
        COMPONENT deb EXCLUDE_FROM_ALL)

# A stripped install (cmake --install --strip, and cpack with CPACK_STRIP_FILES) also drops
# the .comment and .note sections of the tools, as Debian's own package builds do. This
# runs after the tools' install rules, which come earlier in the tree.
if(CMAKE_OBJCOPY)
  foreach(tool IN LISTS CRX_INSTALLED_TOOLS)
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${tool}>")
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(
          COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"${installed}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()
endif()

add_custom_target(crxtools_docs ALL DEPENDS ${crx_doc_outputs})
add_custom_target(crxtools_package_contents)
add_dependencies(crxtools_package_contents crxtools_docs ${CRX_INSTALLED_TOOLS})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CRX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "crxtools developers")
set(CPACK_PACKAGE_CONTACT "${CRX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tools to take apart visual-novel engine resource files")
set(CPACK_PACKAGE_DESCRIPTION
    "Command-line tools that take apart the resource files of a visual-novel
game engine and turn its CRX pictures into ordinary BMP files:
 - pictorn converts one CRX image into a BMP file;
 - vessilk extracts a CRXB image archive, decoding its pictures to BMP
   files and composing difference pictures over their base picture;
 - hoardrift extracts a PCK archive byte for byte;
 - crxtools lists, tests and extracts many such files at once, on every
   core, into their own directory or one given, going on after a bad file.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package of everything installed plus the component "deb": the Debian changelog and the
# lintian overrides, which only a Debian package has use for, so cmake --install leaves them
# out (EXCLUDE_FROM_ALL).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)

set(CPACK_DEBIAN_PACKAGE_NAME ${CRX_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CRX_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the shared libraries the tools link (zlib, the C++ runtime, libc and
# whatever else the decoder uses), found by dpkg-shlibdeps from dpkg-dev.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
