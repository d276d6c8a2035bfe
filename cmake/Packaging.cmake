# The Debian package: `cpack -G DEB` in the build folder makes halvorine_<version>_<arch>.deb
# from whatever the install rules put in place. Also the package's own documents, which a plain
# install gets as well: the copyright (the licence) and the change log in share/doc/halvorine.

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
install(FILES ${hv_doc}/copyright ${hv_doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvorine)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorine)
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGE_CONTACT ${HALVORINE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${HALVORINE_HOME_PAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set Title, Subject, Keywords and Comments of Writer documents")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvorine Batch Document Metadata Changer sets the document properties
Title, Subject, Keywords and Comments of many LibreOffice Writer documents
(.odt, .ott) at once, through LibreOffice. It has a window (halvorine) and
a command line for scripts and servers (halvorine-batch), which runs several
offices side by side.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries' packages come from the binaries; the office itself is run, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-writer | libreoffice-writer-nogui")
# The UNO libraries live in the office's program folder; their packages declare them there. A
# library of that folder that no package declares is left to the office's own dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LIBREOFFICE_PROGRAM_DIR})

# The UNO libraries exist only in the office's program folder, which is not on the library
# path: the programs name it as their run path, which lintian would have them not do.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME halvorine)

include(CPack)
