# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a library below the faces keeps state of its own. The check goes
# by where an object lives, not by what it is called: every object that the
# compiler placed in writable static storage (.data and .bss and their
# per-symbol sections, the thread-local .tdata and .tbss, common symbols)
# is state, whatever its name, unless the list beside this file names it
# with its reason. A constant that is constant-initialised lives in .rodata
# (or in .data.rel.ro, which the loader makes read-only once the relocations
# are done) and passes.
#
# A guard variable is the flag the compiler keeps for a local static that is
# built at run time, on the first call: its object sits in writable storage,
# so it is reported with its object (once, as "built at first use"). A
# constant that needs one (a std::string, a map made by a lambda) is better
# written constexpr, so that no code runs to make it and nothing of it can
# be written.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARIES="<lib.a or .o>;..." -DALLOWED=<list> -P check_globals.cmake
cmake_minimum_required(VERSION 3.20)
find_program(GREP grep REQUIRED)

if(NOT OBJDUMP OR NOT LIBRARIES OR NOT ALLOWED)
  message(FATAL_ERROR "check_globals: OBJDUMP, LIBRARIES and ALLOWED are needed")
endif()

# The list: one entry a line, "<where> <symbol> <reason>", separated by tabs
# or runs of two or more spaces. <where> is a library's file name without its
# extension (libvertan_core, vertan_module.cpp) or * for any; <symbol> a
# regular expression that the whole demangled name must match. An entry for
# one library must still match something there (a stale entry fails), one
# for any library need not (the toolchain's objects come and go with the
# headers a file includes and the build's instrumentation).
file(STRINGS "${ALLOWED}" list_lines ENCODING UTF-8)
set(entries 0)
foreach(line IN LISTS list_lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  string(REGEX REPLACE "(\t|  )[ \t]*" "\n" fields "${line}")
  if(NOT fields MATCHES "^([^\n]+)\n([^\n]+)\n([^\n]+)$")
    message(FATAL_ERROR "check_globals: ${ALLOWED}: an entry needs where, symbol and reason: ${line}")
  endif()
  math(EXPR entries "${entries} + 1")
  set(entry_where_${entries} "${CMAKE_MATCH_1}")
  set(entry_symbol_${entries} "${CMAKE_MATCH_2}")
  set(entry_used_${entries} OFF)
endforeach()

set(findings "")
set(checked_names "")
foreach(lib IN LISTS LIBRARIES)
  get_filename_component(name "${lib}" NAME)
  string(REGEX REPLACE "(\\.cpp)?\\.(a|o)$" "" name "${name}")
  list(APPEND checked_names "${name}")
  # The members' headers and the symbols of writable sections only (grep
  # is quick where CMake's regular expressions over a large table are not).
  execute_process(COMMAND ${OBJDUMP} -t -C -w "${lib}"
    COMMAND ${GREP} -E "file format|[[:space:]](\\.data|\\.bss|\\.tdata|\\.tbss|\\*COM\\*)[^[:space:]]*\t"
    OUTPUT_VARIABLE out RESULTS_VARIABLE results ERROR_VARIABLE err)
  list(GET results 0 failed)
  if(failed)
    message(FATAL_ERROR "check_globals: ${OBJDUMP} cannot read ${lib}: ${err}")
  endif()
  # Square brackets (ABI tags) and semicolons would upset CMake's lists.
  string(REPLACE "[" "<" out "${out}")
  string(REPLACE "]" ">" out "${out}")
  string(REPLACE ";" "," out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(member "${name}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.*): +file format")
      get_filename_component(member "${CMAKE_MATCH_1}" NAME)
      set(member "${name}(${member})")
      continue()
    endif()
    # address, seven flag characters, section, tab, size, name
    if(NOT line MATCHES "^[0-9a-f]+ (.......) ([^ \t]+)\t[0-9a-f]+ +(.*)$")
      continue()
    endif()
    set(flags "${CMAKE_MATCH_1}")
    set(section "${CMAKE_MATCH_2}")
    set(symbol "${CMAKE_MATCH_3}")
    # Section and file symbols name no object.
    if(flags MATCHES "d|f|F")
      continue()
    endif()
    if(NOT section MATCHES "^(\\.data|\\.bss|\\.tdata|\\.tbss)(\\..*)?$" AND NOT section STREQUAL "*COM*")
      continue()
    endif()
    if(section MATCHES "^\\.data\\.rel\\.ro(\\..*)?$")
      continue()
    endif()
    string(REGEX REPLACE "^\\.hidden +" "" symbol "${symbol}")
    set(object "${symbol}")
    set(how "")
    if(object MATCHES "^guard variable for (.*)$")
      set(object "${CMAKE_MATCH_1}")
      set(how " (built at first use)")
    endif()
    set(allowed OFF)
    foreach(i RANGE 1 ${entries})
      if(entries EQUAL 0)
        break()
      endif()
      if(NOT (entry_where_${i} STREQUAL "*" OR entry_where_${i} STREQUAL name))
        continue()
      endif()
      if(object MATCHES "^(${entry_symbol_${i}})$")
        set(allowed ON)
        set(entry_used_${i} ON)
        break()
      endif()
    endforeach()
    if(NOT allowed)
      # One line an object: its guard and itself are one finding.
      string(MD5 key "${member}: ${object}")
      if(NOT DEFINED finding_${key})
        set(finding_${key} "  ${member}: ${object}  [${section}]")
        list(APPEND findings ${key})
      endif()
      if(how)
        set(first_use_${key} "${how}")
      endif()
    endif()
  endforeach()
endforeach()

# In the order of library, file and name, the same in every build.
set(found_lines "")
foreach(key IN LISTS findings)
  list(APPEND found_lines "${finding_${key}}${first_use_${key}}")
endforeach()
list(SORT found_lines)
set(found "")
foreach(line IN LISTS found_lines)
  string(APPEND found "${line}\n")
endforeach()

set(stale "")
foreach(i RANGE 1 ${entries})
  if(entries EQUAL 0)
    break()
  endif()
  if(NOT entry_where_${i} STREQUAL "*" AND entry_where_${i} IN_LIST checked_names AND NOT entry_used_${i})
    string(APPEND stale "  ${entry_where_${i}}: ${entry_symbol_${i}}\n")
  endif()
endforeach()

if(found OR stale)
  set(text "")
  if(found)
    string(APPEND text "writable objects of static storage that no entry of ${ALLOWED} names:\n${found}")
  endif()
  if(stale)
    string(APPEND text "entries of ${ALLOWED} that name nothing any more:\n${stale}")
  endif()
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "check_globals: every writable object of static storage is listed with its reason")
