# The LibreOffice SDK as the imported target LibreOffice::SDK.
# The SDK ships no generated UNO headers; cppumaker writes them from the office's type
# libraries into the build folder at configure time (half a second, about 6 300 headers).

set(LIBREOFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program" CACHE PATH "LibreOffice program folder")
set(LIBREOFFICE_SDK_DIR "/usr/lib/libreoffice/sdk" CACHE PATH "LibreOffice SDK folder")

set(_lo_types
  "${LIBREOFFICE_PROGRAM_DIR}/types.rdb"
  "${LIBREOFFICE_PROGRAM_DIR}/types/offapi.rdb")
foreach(_f IN LISTS _lo_types ITEMS "${LIBREOFFICE_SDK_DIR}/bin/cppumaker" "${LIBREOFFICE_SDK_DIR}/include/sal/types.h")
  if(NOT EXISTS "${_f}")
    message(FATAL_ERROR "LibreOffice SDK: ${_f} is missing (install libreoffice-dev and libreoffice-writer; see scripts/setup.sh)")
  endif()
endforeach()

# cppumaker needs an absolute output folder without spaces.
set(LIBREOFFICE_UNO_HEADERS "${CMAKE_BINARY_DIR}/uno-headers")
if(LIBREOFFICE_UNO_HEADERS MATCHES " ")
  message(FATAL_ERROR "LibreOffice SDK: cppumaker cannot write to a folder with a space: ${LIBREOFFICE_UNO_HEADERS}")
endif()
set(_lo_stamp "${LIBREOFFICE_UNO_HEADERS}/.generated")
set(_lo_regenerate FALSE)
if(NOT EXISTS "${_lo_stamp}")
  set(_lo_regenerate TRUE)
else()
  foreach(_f IN LISTS _lo_types)
    if("${_f}" IS_NEWER_THAN "${_lo_stamp}")
      set(_lo_regenerate TRUE)
    endif()
  endforeach()
endif()
if(_lo_regenerate)
  message(STATUS "LibreOffice SDK: generating UNO headers into ${LIBREOFFICE_UNO_HEADERS}")
  file(REMOVE_RECURSE "${LIBREOFFICE_UNO_HEADERS}")
  file(MAKE_DIRECTORY "${LIBREOFFICE_UNO_HEADERS}")
  execute_process(
    COMMAND "${LIBREOFFICE_SDK_DIR}/bin/cppumaker" -Gc "-O${LIBREOFFICE_UNO_HEADERS}" ${_lo_types}
    RESULT_VARIABLE _lo_result
    ERROR_VARIABLE _lo_error)
  if(NOT _lo_result EQUAL 0)
    message(FATAL_ERROR "LibreOffice SDK: cppumaker failed (${_lo_result}): ${_lo_error}")
  endif()
  file(TOUCH "${_lo_stamp}")
endif()
# Regenerate when the office's types change (an office upgrade).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lo_types})

add_library(LibreOffice::SDK INTERFACE IMPORTED GLOBAL)
# SYSTEM: the SDK's own warnings are not ours.
set_target_properties(LibreOffice::SDK PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${LIBREOFFICE_UNO_HEADERS};${LIBREOFFICE_SDK_DIR}/include"
  INTERFACE_INCLUDE_DIRECTORIES "${LIBREOFFICE_UNO_HEADERS};${LIBREOFFICE_SDK_DIR}/include"
  INTERFACE_COMPILE_DEFINITIONS "LINUX;UNX;GCC;CPPU_ENV=gcc3"
  INTERFACE_LINK_LIBRARIES
    "${LIBREOFFICE_SDK_DIR}/lib/libuno_cppuhelpergcc3.so;${LIBREOFFICE_SDK_DIR}/lib/libuno_cppu.so;${LIBREOFFICE_SDK_DIR}/lib/libuno_sal.so"
  # The UNO libraries find their own dependencies in the program folder, at link and at run time.
  INTERFACE_LINK_OPTIONS
    "LINKER:-rpath-link,${LIBREOFFICE_PROGRAM_DIR};LINKER:-rpath,${LIBREOFFICE_PROGRAM_DIR}")
