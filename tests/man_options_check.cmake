# The options that a program's --help lists and those that its manual page describes must be the
# same, with the same value names.
# cmake -DPROGRAM=<program> -DPAGE=<docs/man/NAME.1.scd> -P man_options_check.cmake
cmake_minimum_required(VERSION 3.25)
cmake_path(GET PROGRAM FILENAME name)

# --help: each line that starts with blanks and a dash is an option; its names and value name
# end where two blanks begin its description ("  -o, --output DIR     the folder ...").
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${PROGRAM} --help
  RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err TIMEOUT 30)
if(rc)
  message(FATAL_ERROR "${name} --help failed (${rc}):\n${help}${err}")
endif()
string(REPLACE ";" "," help "${help}")
string(REGEX MATCHALL "\n[ \t]+-[^\n]*" lines "\n${help}")
set(in_help)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  string(FIND "${line}" "  " at)
  if(at GREATER 0)
    string(SUBSTRING "${line}" 0 ${at} line)
  endif()
  list(APPEND in_help "${line}")
endforeach()

# The page (scdoc): each line that starts with a bold dash is an option's entry
# ("*-o*, *--output* _DIR_"); without the marks it reads as in --help.
file(READ ${PAGE} page)
string(REPLACE ";" "," page "${page}")
string(REGEX MATCHALL "\n\\*-[^\n]*" lines "\n${page}")
set(in_page)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[*_\\\\]" "" line "${line}")
  string(STRIP "${line}" line)
  list(APPEND in_page "${line}")
endforeach()

set(help_only ${in_help})
list(REMOVE_ITEM help_only ${in_page})
set(page_only ${in_page})
list(REMOVE_ITEM page_only ${in_help})
if(NOT in_help)
  message(FATAL_ERROR "found no option lines in ${name} --help")
endif()
if(help_only OR page_only)
  list(JOIN help_only "\n  " help_only)
  list(JOIN page_only "\n  " page_only)
  message(NOTICE "${name} --help and its manual page ${PAGE} do not list the same options.\n"
    "Only in --help:\n  ${help_only}\nOnly in the manual page:\n  ${page_only}\n"
    "An option line of --help such as \"  -o, --output DIR   the folder ...\" needs the entry\n"
    "\"*-o*, *--output* _DIR_\" at the start of a line of the page's OPTIONS section, followed by\n"
    "its description on lines indented with a tab.")
  message(FATAL_ERROR "--help and the manual page disagree")
endif()
