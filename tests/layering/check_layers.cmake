# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file of src/, sim/, python/ or bench/ includes a header of a
# layer its own layer may not use. The layers and their arrows (DESIGN.md,
# "Layout"):
#
#   app -> tv, ops, chips, buffer, link, core      cli -> production, report, ops, chips, buffer, link, core
#   production -> ops, chips, buffer, link, core   report -> production, core
#   python -> production, ops, chips, buffer, link, core (never cli)
#   ops -> chips, buffer, link, core               chips, buffer, link -> core
#   term -> tv      tv -> text      core -> text   sim -> chips, link, core (never app, ops, tv)
#
# and what those reach in turn; the benchmarks of bench/ measure the layers
# below the two faces and reach neither app nor cli. src/main.cpp chooses the screen or the
# command line and may include any layer. A quoted include without a folder
# ("sim_line.h") is a file's own neighbour.
#
#   cmake -DSOURCE_ROOT=<tree> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "check_layers: SOURCE_ROOT is not set")
endif()

# Every layer with all it may include, its own folder first.
set(reach_text   text)
set(reach_core   core text)
set(reach_tv     tv text)
set(reach_term   term tv text)
set(reach_chips  chips core text)
set(reach_buffer buffer core text)
set(reach_link   link core text)
set(reach_ops    ops chips buffer link core text)
set(reach_app    app tv ops chips buffer link core text)
set(reach_cli    cli production report ops chips buffer link core text)
set(reach_production production ops chips buffer link core text)
set(reach_report report production ops chips buffer link core text)
set(reach_sim    chips link core text)
set(reach_python production ops chips buffer link core text)
set(reach_bench  production report ops chips buffer link core tv term text)
set(layers text core tv term chips buffer link ops app cli production report)

set(violations "")
set(checked 0)

function(check_file file layer)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*$" "\\1" used "${line}")
    if(NOT used IN_LIST reach_${layer})
      string(STRIP "${line}" line)
      set(violations "${violations}  ${shown}: ${line}  (${layer} may not use ${used})\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${SOURCE_ROOT}/src/${layer}/*.h" "${SOURCE_ROOT}/src/${layer}/*.cpp")
  foreach(f IN LISTS files)
    check_file("${f}" ${layer})
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
foreach(folder sim python bench)
  file(GLOB_RECURSE files "${SOURCE_ROOT}/${folder}/*.h" "${SOURCE_ROOT}/${folder}/*.cpp")
  foreach(f IN LISTS files)
    check_file("${f}" ${folder})
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

# A folder of src/ that is no layer would go unchecked.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_ROOT}/src" "${SOURCE_ROOT}/src/*")
foreach(e IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_ROOT}/src/${e}" AND NOT e IN_LIST layers)
    set(violations "${violations}  src/${e}/: a folder that is no layer\n")
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layers:\n${violations}")
endif()
message(STATUS "check_layers: ${checked} files keep to the layers")
