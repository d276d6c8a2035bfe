# The Debian packages: `cpack -G DEB` in the build folder makes one package per install
# component from whatever the install rules put in place:
#   halvorine-batch  (component batch)   the command line and the office plugin: Qt Core only,
#                                          LibreOffice Writer recommended;
#   halvorine        (component window)  the window, its files and its desktop entry;
# and beside each its debug symbols (<package>-dbgsym_<version>_<arch>.ddeb). Also the packages'
# own documents, which a plain install gets as well: the copyright (the licence) and the change
# log in share/doc/<package>.

set(HALVORINE_MAINTAINER "Vantorel <support@vantorel.example.com>")
set(HALVORINE_HOME_PAGE "https://www.vantorel.example.com/")

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE hv_license)
if(NOT hv_license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line followed by the licence's terms")
endif()
set(HALVORINE_COPYRIGHT ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" hv_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " HALVORINE_LICENSE_TEXT " ${hv_license_text}")
set(hv_doc ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${hv_doc}/copyright @ONLY)

execute_process(COMMAND date -u -R -d ${HALVORINE_RELEASE_DATE}
                OUTPUT_VARIABLE HALVORINE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${hv_doc}/changelog @ONLY)
add_custom_command(
  OUTPUT ${hv_doc}/changelog.gz
  COMMAND gzip -9nkf ${hv_doc}/changelog
  DEPENDS ${hv_doc}/changelog
  VERBATIM)
add_custom_target(hv_package_doc ALL DEPENDS ${hv_doc}/changelog.gz)
set(hv_packages halvorine-batch:batch)
if(TARGET halvorine)
  list(APPEND hv_packages halvorine:window)
endif()
foreach(hv_package IN LISTS hv_packages)
  string(REPLACE ":" ";" hv_package "${hv_package}")
  list(GET hv_package 1 hv_component)
  list(GET hv_package 0 hv_package)
  install(FILES ${hv_doc}/copyright ${hv_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${hv_package}
          COMPONENT ${hv_component})
  # What lintian is told to accept, each with its reason beside it.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${hv_package}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${hv_package} COMPONENT ${hv_component})
endforeach()

# The compiler's and the C runtime's version notes (.comment) are of no use in an installed
# program; the installed copies go without them (debug information and build id stay, for the
# debug-symbols packages). Runs after the programs' own install rules.
set(hv_elves halvorine-batch:batch)
if(TARGET halvorine)
  list(APPEND hv_elves halvorine:window)
endif()
if(TARGET hv_uno)
  list(APPEND hv_elves plugins/hv_uno.so:batch)
endif()
foreach(hv_elf IN LISTS hv_elves)
  string(REPLACE ":" ";" hv_elf "${hv_elf}")
  list(GET hv_elf 1 hv_component)
  list(GET hv_elf 0 hv_elf)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${HALVORINE_INSTALL_DIR}/${hv_elf}\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${hv_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorine)
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_CONTACT ${HALVORINE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${HALVORINE_HOME_PAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Not stripped by the install: the debug-symbols packages take the debug information out.
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL batch)
if(TARGET halvorine)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The debug-symbols packages made again as Debian makes its own (checksums, documentation).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebugPackages.cmake)
# The libraries' packages come from the binaries; the office itself is run, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The UNO libraries live in the office's program folder; their packages declare them there. A
# library of that folder that no package declares is left to the office's own dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LIBREOFFICE_PROGRAM_DIR})

set(CPACK_DEBIAN_BATCH_PACKAGE_NAME halvorine-batch)
set(CPACK_DEBIAN_BATCH_DESCRIPTION
    "set Title, Subject, Keywords and Comments of office documents (command line)
halvorine-batch reads and sets the document properties (metadata) Title,
Subject, Keywords and Comments of many office documents at once, for
scripts, servers and clusters. Its package engine changes them inside each
document, in the document's own format and without an office, leaving every
other byte as it was: ODF documents and templates, flat ODF and Office Open
XML. Other formats go through LibreOffice, several offices side by side.")
# libgsf is loaded when the first compound file is read, so no binary names it for
# dpkg-shlibdeps; the version is the one its shared library file names.
set(CPACK_DEBIAN_BATCH_PACKAGE_DEPENDS "libgsf-1-114 (>= 1.14.50)")
# The package engine works without the office.
set(CPACK_DEBIAN_BATCH_PACKAGE_RECOMMENDS "libreoffice-writer | libreoffice-writer-nogui")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME halvorine)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "set Title, Subject, Keywords and Comments of Writer documents (window)
Halvorine Batch Document Metadata Changer sets the document properties
(metadata) Title, Subject, Keywords and Comments of many LibreOffice Writer
documents (.odt, .ott) at once, through LibreOffice, in a window: list the
documents, choose the new values, and start.")
# The window's office plugin is the command line's.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "halvorine-batch (= ${PROJECT_VERSION}), libreoffice-writer")

include(CPack)
