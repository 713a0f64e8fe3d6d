# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a library of the program holds state of its own outside a unit's
# context: every object with static storage (nm: B, b, D, d) of the layers
# below the framework must be a constant (named kName, or one of the
# constant tables below), or one of the few that the process has once: the
# signal recorder of core. The framework (tv, term)
# keeps its application object, its screen and its terminal, and is not
# looked at.
#
#   cmake -DNM=<nm> -DLIBRARIES="<lib.a>;..." -P check_globals.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT NM OR NOT LIBRARIES)
  message(FATAL_ERROR "check_globals: NM and LIBRARIES are needed")
endif()

# Constants whose names do not begin with k (the programming-choice and
# format texts, the palettes, a title, the code-page table).
set(allowed_names
  "VppTexts" "VccTexts" "AlgorithmTexts" "FormatNames" "palettes" "text" "table")
# What the process has once: the signal recorder.
set(allowed_core "g_recorded" "g_wake" "g_lastWords" "g_outputClosed")

set(found "")
foreach(lib IN LISTS LIBRARIES)
  get_filename_component(name "${lib}" NAME_WE)
  execute_process(COMMAND ${NM} -C --defined-only "${lib}" OUTPUT_VARIABLE out RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "check_globals: ${NM} cannot read ${lib}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-f]+ [BbDd] (.*)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(symbol MATCHES "^(guard variable|typeinfo|vtable|std::__ioinit|\\.L|__odr_asan|___?asan|__ubsan|__sancov)")
      continue()
    endif()
    # The last name of the symbol, without its arguments and ABI tags.
    string(REGEX REPLACE "\\[abi:[a-z0-9]+\\]" "" bare "${symbol}")
    string(REGEX REPLACE "^.*::" "" last "${bare}")
    string(REGEX REPLACE "[^A-Za-z0-9_].*$" "" last "${last}")
    if(last MATCHES "^k[A-Z]" OR last IN_LIST allowed_names)
      continue()
    endif()
    if(name STREQUAL "libvertan_core" AND last IN_LIST allowed_core)
      continue()
    endif()
    if(symbol MATCHES "^CLI::")  # the argument library's own validators
      continue()
    endif()
    string(APPEND found "  ${name}: ${symbol}\n")
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "state outside a unit's context:\n${found}")
endif()
message(STATUS "check_globals: no state outside a unit's context")
