# Configures and builds the project without the window (-DHALVORINE_WINDOW=OFF) while Qt Gui and
# Qt Widgets cannot be found, with the build's compiler, launcher (ccache) and build type, in a
# folder beside the build (at the same depth, so that ccache finds the build's own objects; kept,
# so that the next run only builds what changed):
# halvorine-batch, its manual page and completion, and a test that needs no window with the
# tests' support library are built; the tests there are exactly those that need no window.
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

execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} --target halvorine-batch hv_man_pages test_short_writes
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  fail("building without the window failed:\n${out}${err}")
endif()
execute_process(COMMAND ${folder}/halvorine-batch --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "^halvorine-batch ")
  fail("halvorine-batch built without the window does not run (${rc}):\n${out}${err}")
endif()
foreach(made docs/man/halvorine-batch.1.gz)
  if(NOT EXISTS ${folder}/${made})
    fail("the build without the window lacks ${made}")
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
