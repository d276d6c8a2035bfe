# Configures the project without the window (-DHALVORINE_WINDOW=OFF) while Qt Gui and Qt Widgets
# cannot be found, with the build's compiler, launcher and build type, in a folder beside the
# build (kept, so that the next run only configures again): the configuration must find neither,
# no target may link either, the manual pages build, and the tests there are exactly those that
# need no window. The command line's sources themselves are compiled by the main build, whose
# targets below the window link Qt Core only; compiling them a second time here would double the
# suite's time.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<sources> -P window_off_check.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" what ${ARGN})
  message(FATAL_ERROR "${what}")
endfunction()

set(folder ${BUILD_DIR}-without-window)
file(STRINGS ${BUILD_DIR}/CMakeCache.txt cache REGEX "^(CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER|CMAKE_CXX_COMPILER_LAUNCHER|CMAKE_GENERATOR|HALVORINE_OFFICE):[A-Z]+=")
set(settings)
foreach(entry IN LISTS cache)
  string(REGEX REPLACE "^([^:]+):[A-Z]+=(.*)$" "\\1" name "${entry}")
  string(REGEX REPLACE "^([^:]+):[A-Z]+=(.*)$" "\\2" value "${entry}")
  if(name STREQUAL "CMAKE_GENERATOR")
    set(generator "${value}")
  else()
    list(APPEND settings "-D${name}=${value}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${folder} -G ${generator} ${settings}
                        -DHALVORINE_WINDOW=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Gui=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  fail("configuring without the window (and without Qt Gui and Widgets) failed:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} --target hv_man_pages
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  fail("building the manual pages without the window failed:\n${out}${err}")
endif()
foreach(made docs/man/halvorine-batch.1.gz)
  if(NOT EXISTS ${folder}/${made})
    fail("the build without the window lacks ${made}")
  endif()
endforeach()
# No compile or link line of the build names Qt Gui or Qt Widgets.
file(GLOB_RECURSE rules ${folder}/*.ninja ${folder}/*/link.txt ${folder}/*/flags.make)
foreach(rule IN LISTS rules)
  file(STRINGS ${rule} lines REGEX "Qt6?(Gui|Widgets)|libQt6(Gui|Widgets)")
  if(lines)
    list(GET lines 0 line)
    fail("the build without the window names Qt Gui or Widgets in ${rule}:\n${line}")
  endif()
endforeach()

# Its tests: those that need no window, none of the window's, and no package check.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${folder} OUTPUT_VARIABLE listing
                COMMAND_ERROR_IS_FATAL ANY)
foreach(test test_package test_formats test_batch test_batch_cli test_short_writes test_completion test_man_options_halvorine-batch)
  if(NOT listing MATCHES "Test +#[0-9]+: ${test}\n")
    fail("the build without the window lacks the test ${test}:\n${listing}")
  endif()
endforeach()
foreach(test test_shell test_filelist test_folders test_look test_install test_deb test_man_options_halvorine)
  if(listing MATCHES "Test +#[0-9]+: ${test}\n")
    fail("the build without the window has the window's test ${test}")
  endif()
endforeach()
