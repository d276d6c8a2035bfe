# The folders that an install makes, so that the uninstall (cmake/Uninstall.cmake) removes them
# again, and no folder that was there before. Included by the top-level CMakeLists.txt after every
# install rule is declared; its recording step is the first step of every install.

# The install scripts of every folder of the build, where each rule's destination is written.
function(hv_install_scripts dir var)
  get_property(binary DIRECTORY ${dir} PROPERTY BINARY_DIR)
  set(scripts ${binary}/cmake_install.cmake)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirectories)
    hv_install_scripts(${sub} more)
    list(APPEND scripts ${more})
  endforeach()
  set(${var} ${scripts} PARENT_SCOPE)
endfunction()
hv_install_scripts(${CMAKE_SOURCE_DIR} hv_scripts)

# Run at install time, before anything is put in place: every destination's folders that do not
# exist yet (up to DESTDIR) are recorded beside the install manifest. A folder that an earlier
# install made stays in the record while a file of that install (its manifest, under this DESTDIR)
# is still in it: an install over an earlier one finds those folders there, and they are still
# its own; a folder removed and made anew by someone else since is not.
file(WRITE ${CMAKE_BINARY_DIR}/hv_record_install_folders.cmake "set(hv_scripts \"${hv_scripts}\")
set(hv_record \"${CMAKE_BINARY_DIR}/install_folders.txt\")
set(hv_manifest \"${CMAKE_BINARY_DIR}/install_manifest.txt\")
" [[
set(hv_root "$ENV{DESTDIR}")
set(hv_made)
if(EXISTS "${hv_record}" AND EXISTS "${hv_manifest}")
  file(STRINGS "${hv_record}" hv_earlier)
  file(STRINGS "${hv_manifest}" hv_earlier_files)
  set(hv_present)
  foreach(hv_file IN LISTS hv_earlier_files)
    if(EXISTS "${hv_root}${hv_file}" OR IS_SYMLINK "${hv_root}${hv_file}")
      list(APPEND hv_present "${hv_root}${hv_file}")
    endif()
  endforeach()
  foreach(hv_folder IN LISTS hv_earlier)
    foreach(hv_file IN LISTS hv_present)
      cmake_path(IS_PREFIX hv_folder "${hv_file}" NORMALIZE hv_below)
      if(hv_below)
        list(APPEND hv_made "${hv_folder}")
        break()
      endif()
    endforeach()
  endforeach()
endif()
foreach(hv_script IN LISTS hv_scripts)
  file(STRINGS "${hv_script}" hv_rules REGEX "DESTINATION \"")
  foreach(hv_rule IN LISTS hv_rules)
    if(NOT hv_rule MATCHES "DESTINATION \"([^\"]+)\"")
      continue()
    endif()
    string(REPLACE "\${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_PREFIX}" hv_folder "${CMAKE_MATCH_1}")
    cmake_path(NORMAL_PATH hv_folder)
    string(REGEX REPLACE "/$" "" hv_folder "${hv_folder}")
    while(hv_folder MATCHES "^/." AND NOT IS_DIRECTORY "${hv_root}${hv_folder}")
      list(APPEND hv_made "${hv_root}${hv_folder}")
      cmake_path(GET hv_folder PARENT_PATH hv_folder)
    endwhile()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES hv_made)
list(JOIN hv_made "\n" hv_made)
file(WRITE "${hv_record}" "${hv_made}\n")
]])

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  COMMENT "Removing what the last install put in place"
  VERBATIM)
