# Makes the Debian packages with cpack, as a packager makes them, and checks them:
# - halvorine-batch (the command line, Qt Core only, the office only recommended) and halvorine
#   (the window, which needs halvorine-batch and LibreOffice Writer) hold together exactly what
#   the install puts in place, each its own part; a debug-symbols package beside each;
# - every ELF file is hardened (hardening-check), stripped, without a .comment section, and finds
#   its libraries; no installed file names the build or source folder; no maintainer scripts;
# - lintian -I -E --pedantic finds no error, no warning and no hardening tag in any of the four;
# - the command line's description names the formats it changes; the manual pages show every
#   extension they name; the metainfo passes appstreamcli validate --pedantic;
# - packaging/cluster/Containerfile installs halvorine-batch alone, and apt resolves that install
#   on Debian 12, with and without the office;
# - packed again from another folder, the packages are the same bytes, and no file of theirs
#   (control files included) names the source or build folder.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<sources> -DOUT=<scratch folder> -DVERSION=<version>
#       -DRELEASE_DATE=<YYYY-MM-DD> -P package_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})

function(fail)
  string(JOIN "" what ${ARGN})
  message(FATAL_ERROR "${what}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${BUILD_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    fail("${ARGN} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Lines of text as a list (entries may hold ";").
function(lines_of text var)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  list(FILTER text EXCLUDE REGEX "^$")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND date -u +%s -d ${RELEASE_DATE} OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
run(dpkg --print-architecture)
string(STRIP "${out}" arch)

# Makes the packages of a build folder into a folder; archive times come from the release date.
function(make_packages build into)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} cpack -G DEB -B ${into}
                  WORKING_DIRECTORY ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    fail("cpack failed in ${build} (${rc}):\n${out}${err}")
  endif()
endfunction()
make_packages(${BUILD_DIR} ${OUT}/package)

set(packages halvorine-batch halvorine)
set(made)
foreach(p IN LISTS packages)
  set(deb_${p} ${OUT}/package/${p}_${VERSION}_${arch}.deb)
  set(ddeb_${p} ${OUT}/package/${p}-dbgsym_${VERSION}_${arch}.ddeb)
  list(APPEND made ${deb_${p}} ${ddeb_${p}})
endforeach()
file(GLOB all_made ${OUT}/package/*.deb ${OUT}/package/*.ddeb)
list(SORT all_made)
set(wanted ${made})
list(SORT wanted)
if(NOT all_made STREQUAL wanted)
  fail("cpack must make exactly ${wanted};\nit made: ${all_made}")
endif()

# Control fields: name, version, architecture, and what each package needs.
function(control deb var)
  run(dpkg-deb -f ${deb})
  set(${var} "\n${out}" PARENT_SCOPE)
endfunction()
function(relations control field var)
  set(list)
  if(control MATCHES "\n${field}: ([^\n]+)")
    string(REPLACE ", " ";" list "${CMAKE_MATCH_1}")
  endif()
  set(${var} "${list}" PARENT_SCOPE)
endfunction()
# Each wanted entry: a package name, "*" for "any version", or an alternative "a | b".
function(require_relations deb field)
  control(${deb} c)
  relations("${c}" ${field} have)
  foreach(wanted IN LISTS ARGN)
    set(pattern "${wanted}")
    foreach(special "(" ")" "." "+" "|")
      string(REPLACE "${special}" "\\${special}" pattern "${pattern}")
    endforeach()
    string(REPLACE "*" "\\(>= [^)]+\\)" pattern "${pattern}")
    set(found FALSE)
    foreach(d IN LISTS have)
      if(d MATCHES "^${pattern}$")
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      fail("${deb}: ${field} lacks ${wanted}:\n${c}")
    endif()
  endforeach()
endfunction()
function(forbid_relations deb field)
  control(${deb} c)
  relations("${c}" ${field} have)
  foreach(unwanted IN LISTS ARGN)
    foreach(d IN LISTS have)
      if(d MATCHES "^${unwanted}( |$)")
        fail("${deb}: ${field} must not name ${unwanted}:\n${c}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Each given piece is in the text.
function(require_pieces text what)
  foreach(piece IN LISTS ARGN)
    string(FIND "${text}" "${piece}" at)
    if(at LESS 0)
      fail("${what} lacks \"${piece}\":\n${text}")
    endif()
  endforeach()
endfunction()

foreach(p IN LISTS packages)
  control(${deb_${p}} c)
  require_pieces("${c}" "${p}'s control" "\nPackage: ${p}\n" "\nVersion: ${VERSION}\n" "\nArchitecture: ${arch}\n"
                 "\nSection: text\n")
  control(${ddeb_${p}} c)
  require_pieces("${c}" "${p}-dbgsym's control" "\nPackage: ${p}-dbgsym\n" "\nVersion: ${VERSION}\n")
  require_relations(${ddeb_${p}} Depends "${p} (= ${VERSION})")
endforeach()
# The command line: C, Qt Core, zlib and the office's UNO libraries (for the plugin), found by
# dpkg-shlibdeps, and libgsf, which it loads for compound files; no widgets, no office program
# (recommended only).
require_relations(${deb_halvorine-batch} Depends "libc6 *" "libqt6core6 *" "zlib1g *" "libuno-sal3 *" "libuno-cppu3 *"
                  "libgsf-1-114 *")
forbid_relations(${deb_halvorine-batch} Depends libqt6widgets6 libqt6gui6 libreoffice-writer libreoffice-writer-nogui halvorine)
require_relations(${deb_halvorine-batch} Recommends "libreoffice-writer | libreoffice-writer-nogui")
# The window: its command line's package of the same version, the office, and Qt Widgets.
require_relations(${deb_halvorine} Depends "halvorine-batch (= ${VERSION})" "libreoffice-writer" "libqt6widgets6 *"
                  "libqt6gui6 *" "libc6 *")

# No maintainer scripts: only the control file and the checksums.
foreach(deb IN LISTS made)
  run(sh -c "dpkg-deb --ctrl-tarfile \"$0\" | tar -t" ${deb})
  lines_of("${out}" members)
  list(FILTER members EXCLUDE REGEX "/$")
  list(SORT members)
  if(NOT members STREQUAL "./control;./md5sums")
    string(REPLACE ";" " " members "${members}")
    fail("${deb} must hold no maintainer scripts; its control part holds: ${members}")
  endif()
endforeach()

# The packages hold exactly the files and links that an install makes, each in its own package.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT}/root ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  fail("install failed:\n${out}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${OUT}/root ${OUT}/root/*)
list(TRANSFORM installed PREPEND ./)
list(SORT installed)
# What belongs to the command line's package; the rest is the window's.
set(batch_patterns
  "^\\./usr/bin/halvorine-batch$" "^\\./usr/lib/halvorine/halvorine-batch$" "^\\./usr/lib/halvorine/plugins/hv_uno\\.so$"
  "^\\./usr/share/man/man1/halvorine-batch\\.1\\.gz$" "^\\./usr/share/bash-completion/completions/halvorine-batch$"
  "^\\./usr/share/doc/halvorine-batch/" "^\\./usr/share/lintian/overrides/halvorine-batch$")
set(packaged)
foreach(p IN LISTS packages)
  run(sh -c "dpkg-deb --fsys-tarfile \"$0\" | tar -t" ${deb_${p}})
  lines_of("${out}" listing)
  list(FILTER listing EXCLUDE REGEX "/$")
  foreach(entry IN LISTS listing)
    set(in_batch FALSE)
    foreach(pattern IN LISTS batch_patterns)
      if(entry MATCHES "${pattern}")
        set(in_batch TRUE)
      endif()
    endforeach()
    if(in_batch AND NOT p STREQUAL "halvorine-batch" OR NOT in_batch AND p STREQUAL "halvorine-batch")
      fail("${entry} is in the package ${p}, where it does not belong")
    endif()
  endforeach()
  list(APPEND packaged ${listing})
  # Each package has its own copyright and change log.
  foreach(doc copyright changelog.gz)
    if(NOT "./usr/share/doc/${p}/${doc}" IN_LIST listing)
      fail("${p} lacks /usr/share/doc/${p}/${doc}")
    endif()
  endforeach()
endforeach()
list(SORT packaged)
if(NOT packaged STREQUAL installed)
  set(missing ${installed})
  list(REMOVE_ITEM missing ${packaged})
  set(extra ${packaged})
  list(REMOVE_ITEM extra ${installed})
  fail("the packages do not hold what the install makes.\n"
       "Installed, not packaged: ${missing}\nPackaged, not installed: ${extra}")
endif()

# Every ELF file: stripped, no .comment, hardened, its libraries found, its debug symbols (by
# build id) in its package's debug-symbols package. The command line needs no Qt Gui or Widgets.
find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
  fail("hardening-check is missing: scripts/setup.sh installs devscripts")
endif()
foreach(p IN LISTS packages)
  file(MAKE_DIRECTORY ${OUT}/unpacked)
  run(dpkg-deb -x ${deb_${p}} ${OUT}/unpacked/${p})
  run(dpkg-deb -x ${ddeb_${p}} ${OUT}/unpacked/${p}-dbgsym)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${OUT}/unpacked/${p}/*)
  set(elves_${p})
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${f})
      continue()
    endif()
    file(READ ${f} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elves_${p} ${f})
    endif()
  endforeach()
  list(LENGTH elves_${p} n)
  if(p STREQUAL "halvorine-batch" AND NOT n EQUAL 2 OR p STREQUAL "halvorine" AND NOT n EQUAL 1)
    fail("unexpected ELF files in ${p}: ${elves_${p}}")
  endif()
endforeach()
foreach(p IN LISTS packages)
  foreach(elf IN LISTS elves_${p})
    run(file -b ${elf})
    if(NOT out MATCHES "ELF.*, stripped")
      fail("${elf} is not stripped: ${out}")
    endif()
    run(readelf -S -W ${elf})
    if(out MATCHES " \\.comment ")
      fail("${elf} has a .comment section")
    endif()
    # Control flow marks (CET) need every linked object to carry them, and Debian 12's C start
    # files (Scrt1.o, crti.o) carry none, so no program linked there has them. The checked
    # functions of _FORTIFY_SOURCE appear only where the compiler cannot prove a call safe: a
    # program whose every call it proved safe has "only unprotected functions", which is passed
    # here when another program of the project, built with the same flags, has checked calls.
    execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${elf} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
      execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection --nofortify ${elf} RESULT_VARIABLE rc
                      OUTPUT_QUIET ERROR_QUIET)
      if(rc OR NOT out MATCHES "Fortify Source functions: no, only unprotected functions found")
        fail("${elf} is not hardened:\n${out}${err}")
      endif()
    elseif(out MATCHES "Fortify Source functions: yes")
      set(checked_calls_seen TRUE)
    endif()
    run(ldd ${elf})
    if(out MATCHES "not found")
      fail("${elf} misses libraries:\n${out}")
    endif()
    if(elf MATCHES "/halvorine-batch$" AND out MATCHES "libQt6(Gui|Widgets)")
      fail("halvorine-batch must need Qt Core only:\n${out}")
    endif()
    run(readelf -n ${elf})
    if(NOT out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      fail("${elf} has no build id")
    endif()
    set(debug ${OUT}/unpacked/${p}-dbgsym/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    if(NOT EXISTS ${debug})
      fail("${p}-dbgsym lacks the debug symbols of ${elf}")
    endif()
    run(readelf -S -W ${debug})
    if(NOT out MATCHES " \\.debug_info ")
      fail("${debug} holds no debug information")
    endif()
  endforeach()
endforeach()

if(NOT checked_calls_seen)
  fail("no installed program has a checked call of _FORTIFY_SOURCE: is the flag given?")
endif()

# halvorine-batch alone on a machine without LibreOffice (its folder hidden in a mount namespace,
# where one can be made): the package engine changes an .odt; a .doc, which needs the office,
# fails, saying that LibreOffice is missing and how to install it.
execute_process(COMMAND unshare -m true RESULT_VARIABLE no_namespace OUTPUT_QUIET ERROR_QUIET)
if(no_namespace)
  message(STATUS "no mount namespace here: halvorine-batch was not run without LibreOffice")
else()
  file(GLOB samples ${SOURCE_DIR}/resources/Samples/*.odt)
  list(GET samples 0 sample)
  file(MAKE_DIRECTORY ${OUT}/alone/empty ${OUT}/alone/out)
  file(WRITE ${OUT}/alone/letter.wpd "not opened: the office is missing\n")
  foreach(case "0;${sample}" "2;${OUT}/alone/letter.wpd")
    list(GET case 0 wanted)
    list(GET case 1 document)
    execute_process(COMMAND unshare -m sh -c "mount --bind \"$0\" /usr/lib/libreoffice && exec \"$@\""
                            ${OUT}/alone/empty ${OUT}/unpacked/halvorine-batch/usr/bin/halvorine-batch --title Alone -o ${OUT}/alone/out
                            ${document}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL wanted OR (wanted EQUAL 2 AND NOT err MATCHES "LibreOffice is missing.*apt-get install"))
      fail("halvorine-batch without LibreOffice on ${document}: status ${rc}, not ${wanted}:\n${out}${err}")
    endif()
  endforeach()
  cmake_path(GET sample STEM stem)
  if(NOT EXISTS ${OUT}/alone/out/${stem}.odt)
    fail("halvorine-batch without LibreOffice stored no ${stem}.odt")
  endif()
endif()

# The command line's description names the families of formats that it changes itself, not the
# Writer formats alone.
control(${deb_halvorine-batch} c)
string(REGEX REPLACE "\n " " " description "${c}")
require_pieces("${description}" "halvorine-batch's description" "ODF documents and templates" "flat ODF"
               "Office Open XML" "Other formats go through LibreOffice")

# The manual pages show every extension they name (scdoc drops the dot that starts a line).
foreach(p IN LISTS packages)
  file(GLOB pages ${OUT}/unpacked/${p}/usr/share/man/man1/*.1.gz)
  foreach(page IN LISTS pages)
    cmake_path(GET page STEM LAST_ONLY name)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=1000 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8 man -l ${page}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_QUIET)
    file(READ ${SOURCE_DIR}/docs/man/${name}.scd source)
    string(REGEX MATCHALL "[ (\n]\\.[a-z][a-z0-9]+" extensions "${source}")
    list(TRANSFORM extensions REPLACE "^[ (\n]" "")
    list(REMOVE_DUPLICATES extensions)
    if(rc OR NOT extensions)
      fail("${page} does not render, or names no extension (${rc})")
    endif()
    foreach(extension IN LISTS extensions)
      string(REGEX MATCHALL "[ (\n]\\${extension}[^a-z0-9]" in_source "${source}")
      string(REGEX MATCHALL "[ (\n]\\${extension}[^a-z0-9]" shown "${text}")
      list(LENGTH in_source n_source)
      list(LENGTH shown n_shown)
      if(n_shown LESS n_source)
        fail("the manual page ${name} shows \"${extension}\" ${n_shown} times, its source names it ${n_source} times")
      endif()
    endforeach()
  endforeach()
endforeach()

# The metainfo passes appstreamcli's strictest check, which reaches every address it names.
file(GLOB metainfo ${OUT}/unpacked/halvorine/usr/share/metainfo/*.metainfo.xml)
execute_process(COMMAND appstreamcli validate --pedantic ${metainfo} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT metainfo)
  fail("the metainfo fails appstreamcli validate --pedantic (${rc}):\n${out}${err}")
endif()

# The image of packaging/cluster/Containerfile installs the command line's package alone (the
# office only when asked for) and resolves on Debian 12: apt simulates its install line, as
# written there, on a system with nothing installed yet, from Debian 12's package lists (this
# machine's), once as it stands and once with the office.
file(READ ${SOURCE_DIR}/packaging/cluster/Containerfile recipe)
string(REGEX MATCHALL "\nCOPY [^\n]*" copied "${recipe}")
list(TRANSFORM copied REPLACE "^\nCOPY (.*) /tmp/$" "\\1")
set(install)
if(recipe MATCHES "apt-get install ([^\n]*) \\\\\n")
  string(REPLACE " " ";" install "${CMAKE_MATCH_1}")
endif()
if(NOT copied STREQUAL "halvorine-batch_\${VERSION}_*.deb")
  fail("the Containerfile must copy the package halvorine-batch alone, not ${copied}")
endif()
set(simulated)
foreach(word IN LISTS install)
  if(word STREQUAL "/tmp/halvorine-batch_\${VERSION}_*.deb")
    list(APPEND simulated ${deb_halvorine-batch})
  elseif(word MATCHES "^-" OR word STREQUAL "\${OFFICE}")
    list(APPEND simulated ${word})
  else()
    fail("the Containerfile's install line names ${word}: only the copied package and \${OFFICE} belong there")
  endif()
endforeach()
if(NOT deb_halvorine-batch IN_LIST simulated OR NOT "\${OFFICE}" IN_LIST simulated)
  fail("the Containerfile's install line must install the copied package and \${OFFICE}: ${install}")
endif()
file(WRITE ${OUT}/nothing-installed "")
foreach(office "" libreoffice-writer-nogui)
  set(words ${simulated})
  list(TRANSFORM words REPLACE "^\\$\\{OFFICE\\}$" "${office}")
  list(FILTER words EXCLUDE REGEX "^$")
  execute_process(COMMAND apt-get --simulate -o Dir::State::status=${OUT}/nothing-installed -o Debug::NoLocking=true
                          install ${words}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT out MATCHES "\nInst halvorine-batch ")
    fail("the Containerfile's install (${words}) does not resolve on Debian 12 (${rc}):\n${out}${err}")
  endif()
  if(out MATCHES "\nInst (libqt6widgets6|libqt6gui6|halvorine|libreoffice-core) ")
    fail("the Containerfile's install (${words}) brings ${CMAKE_MATCH_1} into the image:\n${out}")
  endif()
  if(office AND NOT out MATCHES "\nInst ${office} ")
    fail("the Containerfile's install with the office does not install ${office}:\n${out}")
  endif()
endforeach()

# No installed file, not even the debug information, and no control file (the checksums of a
# debug-symbols package once listed the folder it was packed in) names the folders the build ran in.
foreach(deb IN LISTS made)
  cmake_path(GET deb FILENAME name)
  run(dpkg-deb -e ${deb} ${OUT}/unpacked/control-of-${name})
endforeach()
set(folders ${SOURCE_DIR})
cmake_path(IS_PREFIX SOURCE_DIR ${BUILD_DIR} NORMALIZE build_below_sources)
if(NOT build_below_sources)
  list(APPEND folders ${BUILD_DIR})
endif()
foreach(folder IN LISTS folders)
  execute_process(COMMAND grep -rlaF -e ${folder} ${OUT}/unpacked
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(rc EQUAL 0)
    fail("installed files name the folder ${folder}:\n${out}")
  endif()
endforeach()

# lintian, as a maintainer runs it: no error, no warning, no hardening tag; its notes are shown.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  fail("lintian is missing: scripts/setup.sh installs it")
endif()
# Every package, the debug-symbols ones too, in one run (most of lintian's time is its start).
execute_process(COMMAND ${LINTIAN} -I -E --pedantic --tag-display-limit 0 ${made}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
lines_of("${out}" tags)
set(bad ${tags})
list(FILTER bad INCLUDE REGEX "^[EW]: |: hardening-|: binary-has-unneeded-section|: maintscript-calls-ldconfig")
if(bad OR err MATCHES "(^|\n)[EW]: ")
  fail("lintian finds faults in the packages:\n${out}${err}")
endif()
message(STATUS "lintian:\n${out}")

# Packed once more, from another folder (a longer path, another depth), the packages are the same
# bytes: together with the check above that no installed file and no control file names the
# source or build folder, and with file names in the debug information relative to those
# folders (-ffile-prefix-map), this is what two builds of one commit in two folders give.
file(RENAME ${OUT}/package ${OUT}/first-package)
make_packages(${BUILD_DIR} ${OUT}/packed/again/elsewhere)
foreach(made_file IN LISTS made)
  cmake_path(GET made_file FILENAME name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/first-package/${name} ${OUT}/packed/again/elsewhere/${name}
                  RESULT_VARIABLE rc)
  if(rc)
    file(REMOVE_RECURSE ${OUT}/a ${OUT}/b)
    run(dpkg-deb -R ${OUT}/first-package/${name} ${OUT}/a)
    run(dpkg-deb -R ${OUT}/packed/again/elsewhere/${name} ${OUT}/b)
    execute_process(COMMAND diff -r ${OUT}/a ${OUT}/b OUTPUT_VARIABLE differ)
    fail("${name} differs between two packings of one build in two folders:\n${differ}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
