# Installs the build under a temporary root (DESTDIR) and checks what a desktop, a manual viewer,
# bash and a package manager expect there, that the program's files lie beside the real
# executable where it looks for them, the installed window on an X server of its own, and that
# the install manifest removes everything. An install with the prefix /usr/local puts every
# file below that prefix.
# cmake -DBUILD_DIR=<build> -DROOT=<scratch folder> -DVERSION=<version> -DAPP_ID=<desktop id>
#       -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${ROOT})
# Folders that a system has before the install: the uninstall leaves them.
set(folders_before usr usr/bin usr/share usr/share/man usr/share/man/man1)
list(TRANSFORM folders_before PREPEND ${ROOT}/ OUTPUT_VARIABLE made_before)
file(MAKE_DIRECTORY ${made_before})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "install failed:\n${out}")
endif()

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

# Runs a checking tool; it must succeed and, unless it is allowed to talk, say nothing on stderr.
function(tool_passes what)
  cmake_parse_arguments(T "QUIET_STDERR" "" "COMMAND" ${ARGN})
  execute_process(COMMAND ${T_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR (T_QUIET_STDERR AND NOT err STREQUAL ""))
    fail("${what} (${T_COMMAND}):\n${out}${err}")
  endif()
endfunction()

set(usr ${ROOT}/usr)
set(link ${usr}/bin/halvorine)
if(NOT IS_SYMLINK ${link})
  fail("no command ${link}")
endif()
file(REAL_PATH ${link} program)
cmake_path(GET program PARENT_PATH folder)
if(NOT EXISTS ${program} OR folder STREQUAL "${usr}/bin")
  fail("the command must lead to the program in its own folder: ${program}")
endif()
set(batch_link ${usr}/bin/halvorine-batch)
file(REAL_PATH ${batch_link} batch_program)
if(NOT IS_SYMLINK ${batch_link} OR NOT batch_program STREQUAL "${folder}/halvorine-batch")
  fail("the command halvorine-batch must lead to the batch program beside the program")
endif()
foreach(f HAND-M.CUR drag.ico x/o.cjs)
  if(NOT EXISTS ${folder}/${f})
    fail("${f} is not beside the program")
  endif()
endforeach()
file(GLOB documents ${folder}/Samples/*.odt)
file(GLOB templates ${folder}/Samples/*.ott)
list(LENGTH documents nd)
list(LENGTH templates nt)
if(nd LESS 2 OR nt LESS 1)
  fail("the samples are not beside the program")
endif()

# The office's UNO code is a plugin that the programs load from their own folder.
if(NOT EXISTS ${folder}/plugins/hv_uno.so)
  fail("the office plugin plugins/hv_uno.so is not in the program's folder")
endif()
# The programs and any library of their own beside them (such as a plugin) find their libraries.
file(GLOB_RECURSE own_libraries ${folder}/*.so ${folder}/*.so.*)
foreach(p ${program} ${batch_program} ${own_libraries})
  execute_process(COMMAND ldd ${p} OUTPUT_VARIABLE libs)
  if(libs MATCHES "not found")
    fail("the installed ${p} misses libraries:\n${libs}")
  endif()
endforeach()

# Both commands tell the project's version, and need no display for it.
foreach(command halvorine halvorine-batch)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${usr}/bin/${command} --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(rc OR NOT out MATCHES "^${command} ${VERSION} ")
    fail("${command} --version must print \"${command} ${VERSION} ...\" and succeed without a display; it gave ${rc}:\n${out}${err}")
  endif()
endforeach()

# The desktop entry, the metainfo and the icons, all named by the desktop id.
set(desktop ${usr}/share/applications/${APP_ID}.desktop)
if(NOT EXISTS ${desktop})
  fail("no desktop entry ${APP_ID}.desktop")
endif()
file(READ ${desktop} entry)
# A file manager's "Open with" hands it ODF text documents and templates; docks tie its windows
# (WM_CLASS) to the entry.
foreach(line "[Desktop Entry]" "Type=Application" "Exec=halvorine %F" "Icon=${APP_ID}" "StartupNotify=true"
             "StartupWMClass=${APP_ID}"
             "MimeType=application/vnd.oasis.opendocument.text;application/vnd.oasis.opendocument.text-template;")
  string(FIND "${entry}" "${line}\n" at)
  if(at LESS 0)
    fail("the desktop entry lacks ${line}")
  endif()
endforeach()
if(NOT entry MATCHES "\nKeywords=[^\n]+;\n")
  fail("the desktop entry lacks Keywords=")
endif()
tool_passes("the desktop entry is not valid" COMMAND desktop-file-validate ${desktop} QUIET_STDERR)

set(metainfo ${usr}/share/metainfo/${APP_ID}.metainfo.xml)
if(NOT EXISTS ${metainfo})
  fail("no metainfo ${APP_ID}.metainfo.xml")
endif()
file(READ ${metainfo} meta)
foreach(part "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "<release version=\"${VERSION}\"" "<project_license>MIT</project_license>")
  string(FIND "${meta}" "${part}" at)
  if(at LESS 0)
    fail("the metainfo lacks ${part}")
  endif()
endforeach()
if(NOT meta MATCHES "<summary>" OR NOT meta MATCHES "<description>")
  fail("the metainfo needs a summary and a description")
endif()
# The strictest check, which fetches every address the file names (screenshots, home page).
tool_passes("the metainfo is not valid" COMMAND appstreamcli validate --pedantic ${metainfo})

set(icons ${usr}/share/icons/hicolor)
if(NOT EXISTS ${icons}/scalable/apps/${APP_ID}.svg)
  fail("no scalable icon")
endif()
foreach(size 16 24 32 48 64 128 256)
  set(png ${icons}/${size}x${size}/apps/${APP_ID}.png)
  if(NOT EXISTS ${png})
    fail("no ${size}x${size} icon")
  endif()
  # The PNG header: signature, then the IHDR chunk's width and height.
  file(READ ${png} header OFFSET 0 LIMIT 24 HEX)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" digits)
  math(EXPR zeros "8 - ${digits}")
  string(REPEAT "0" ${zeros} pad)
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d49484452${pad}${hex_size}${pad}${hex_size}")
    fail("${png} is not a ${size} by ${size} PNG")
  endif()
endforeach()

# The manual pages render without a warning.
foreach(page halvorine halvorine-batch)
  set(gz ${usr}/share/man/man1/${page}.1.gz)
  if(NOT EXISTS ${gz})
    fail("no manual page ${page}(1)")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8 man --warnings -l ${gz}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(rc OR NOT err STREQUAL "" OR NOT text MATCHES "NAME\n +${page} - " OR NOT text MATCHES "\nOPTIONS\n")
    fail("the manual page ${page}(1) does not render cleanly (${rc}):\n${err}\n${text}")
  endif()
  # What mandb reads for apropos: the NAME line, found by "metadata" and "document properties".
  execute_process(COMMAND lexgrog ${gz} OUTPUT_VARIABLE name_line RESULT_VARIABLE rc)
  if(rc OR NOT name_line MATCHES "\"${page} - [^\"]*document properties \\(metadata\\)")
    fail("apropos would not find ${page}(1) by its document properties (metadata): ${name_line}")
  endif()
endforeach()

# bash-completion loads the completion from the installed data folder on first use.
set(completion ${usr}/share/bash-completion/completions/halvorine-batch)
if(NOT EXISTS ${completion})
  fail("no bash completion for halvorine-batch")
endif()
tool_passes("bash-completion does not find the completion of halvorine-batch" COMMAND
  ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${usr}/share BASH_COMPLETION_USER_DIR=${ROOT}/none
  bash -c "source /usr/share/bash-completion/bash_completion && __load_completion halvorine-batch && complete -p halvorine-batch")

# The licence as Debian's copyright file, and the change log, for each package.
foreach(package halvorine halvorine-batch)
  set(doc ${usr}/share/doc/${package})
  file(READ ${doc}/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     OR NOT copyright MATCHES "\nCopyright: [0-9-]+ Vantorel\nLicense: Expat\n Permission is hereby granted")
    fail("${doc}/copyright is not the MIT licence of Vantorel in Debian's format:\n${copyright}")
  endif()
  if(NOT EXISTS ${doc}/changelog.gz)
    fail("no change log in ${doc}")
  endif()
endforeach()

# The installed window: one line without a display; WM_CLASS and icon on an X server of its own.
tool_passes("the installed window does not know its desktop identity" COMMAND
  bash ${CMAKE_CURRENT_LIST_DIR}/window_check.sh ${ROOT} ${APP_ID})

# The manifest lists every file and link the install made; the uninstall (what the build's
# "uninstall" target runs) removes them and the folders the install made, and no other.
file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
list(TRANSFORM installed PREPEND /)
foreach(f IN LISTS installed)
  set(rooted ${ROOT}${f})
  if(NOT f IN_LIST manifest AND NOT rooted IN_LIST manifest)
    fail("the install manifest does not list ${f}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT}
                        ${CMAKE_COMMAND} -DMANIFEST=${BUILD_DIR}/install_manifest.txt
                        -DFOLDERS=${BUILD_DIR}/install_folders.txt -P ${CMAKE_CURRENT_LIST_DIR}/../cmake/Uninstall.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
list(SORT left)
if(rc OR NOT left STREQUAL "${folders_before}")
  fail("the uninstall (${rc}) must leave only the folders that were there before (${folders_before}); it leaves:\n${left}\n${out}")
endif()
file(REMOVE_RECURSE ${ROOT})

# An install with the prefix /usr/local stays below it: every line of the manifest (which the
# uninstall removes) and every file made.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  fail("install with the prefix /usr/local failed:\n${out}")
endif()
file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
list(LENGTH manifest n)
if(n LESS 20)
  fail("the install manifest is short: ${manifest}")
endif()
foreach(f IN LISTS manifest)
  string(REGEX REPLACE "^${ROOT}" "" f "${f}")
  if(NOT f MATCHES "^/usr/local/")
    fail("an install with the prefix /usr/local put ${f} outside it")
  endif()
endforeach()
file(GLOB_RECURSE made LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
foreach(f IN LISTS made)
  if(NOT f MATCHES "^usr/local/")
    fail("an install with the prefix /usr/local made /${f}")
  endif()
endforeach()
foreach(f share/bash-completion/completions/halvorine-batch bin/halvorine lib/halvorine/plugins/hv_uno.so)
  if(NOT EXISTS ${ROOT}/usr/local/${f})
    fail("an install with the prefix /usr/local lacks ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${ROOT})
