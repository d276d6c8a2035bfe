# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): each debug-symbols
# package is made again from its own contents, as Debian makes its own. Its checksums then name
# each file by its path in the package (CPack 3.25 names them by the folder it packed in, so the
# checksums told where the build was and differed from folder to folder), and its documentation
# folder is a link to that of the package it belongs to and depends on (copyright and change log).
# Archive times come from SOURCE_DATE_EPOCH, as CPack's own.
foreach(hv_ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT hv_ddeb MATCHES "/([^/_]+)-dbgsym_[^/]+\\.ddeb$")
    continue()
  endif()
  set(hv_package ${CMAKE_MATCH_1})
  set(hv_tree ${hv_ddeb}.contents)
  file(REMOVE_RECURSE ${hv_tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${hv_ddeb} ${hv_tree} COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY ${hv_tree}/usr/share/doc)
  file(CREATE_LINK ${hv_package} ${hv_tree}/usr/share/doc/${hv_package}-dbgsym SYMBOLIC)
  # Data, not programs, as Debian's own debug files.
  execute_process(COMMAND find ${hv_tree}/usr -type f -name *.debug -exec chmod 0644 {} + COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND sh -c "cd \"$0\" && find usr -type f | LC_ALL=C sort | xargs -r -d '\\n' md5sum" ${hv_tree}
                  OUTPUT_FILE ${hv_tree}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${hv_tree} ${hv_ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${hv_tree})
endforeach()
