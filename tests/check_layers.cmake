# Reads the quoted includes of every source file below ROOT and fails when an
# include between top-level folders (modules) points sideways or up, which
# also rules out every cycle. Run as:
#   cmake -DROOT=<source dir> -P tests/check_layers.cmake
#
# The layers, from the bottom. A module may include its own headers and those
# of modules of a strictly lower rank, nothing else.
#   0 console    key without echo, clear screen, exit, bounded line reads
#   0 text       code page, UTF-16 and UTF-8 conversions over the system's converter
#   1 log        the migration log
#   2 printsvc   the client interface: declarations, records, identifiers
#   3 emulator   one implementation of printsvc (includes nothing of the tool)
#   3 runtime    the client libraries found when a program starts: one more
#                implementation of printsvc (includes nothing of the tool)
#   3 migration  the manager connection and the per-agent conversion
#   4 app        regate's entry point and dialogue
#   4 ctl        regatectl, itself in layers of its own folders:
#       0 ctl/base        statuses and problems, text at the edge, scratch files
#       1 ctl/output      where the output goes, its formats, the progress line
#       1 ctl/log_reader  the migration log read back
#       1 ctl/plan        the plan file
#       2 ctl/commands    one file per command
#       3 ctl             main and its command line (files directly in ctl/)
#   5 tests      end-to-end tests and their harness
#   5 bench      benchmarks
# Test sources (*_test.cpp, *_test_util.h, *_fuzz.cpp) are not part of their
# module's library: they may also include the emulator and tests/ support,
# and, inside ctl/, a module of their own layer (a reader's fuzzer drives
# the output formats too).
cmake_minimum_required(VERSION 3.16)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source dir> -P check_layers.cmake")
endif()

set(rank_console 0)
set(rank_text 0)
set(rank_log 1)
set(rank_printsvc 2)
set(rank_emulator 3)
set(rank_migration 3)
set(rank_runtime 3)
set(rank_app 4)
set(rank_ctl 4)
set(rank_tests 5)
set(rank_bench 5)
set(modules console text log printsvc emulator runtime migration app ctl tests bench)
set(rank_ctl/base 0)
set(rank_ctl/output 1)
set(rank_ctl/log_reader 1)
set(rank_ctl/plan 1)
set(rank_ctl/commands 2)
set(ctl_modules base output log_reader plan commands)

# module_of(<path> <out>): the module a source or an include belongs to: its
# top-level folder, or inside ctl/ one of ctl's own folders ("ctl/plan"), or
# "ctl" itself for the files directly in ctl/.
function(module_of path out)
  set(module "")
  if(path MATCHES "^([^/]+)/")
    set(module "${CMAKE_MATCH_1}")
    if(module STREQUAL "ctl" AND path MATCHES "^ctl/([^/]+)/")
      if(CMAKE_MATCH_1 IN_LIST ctl_modules)
        set(module "ctl/${CMAKE_MATCH_1}")
      endif()
    endif()
  endif()
  set(${out} "${module}" PARENT_SCOPE)
endfunction()

# The rank of `module` among the modules it is compared with: ctl's folders
# rank among themselves, above every other module's rank inside ctl.
function(inner_rank module out)
  if(module STREQUAL "ctl")
    set(${out} 3 PARENT_SCOPE)
  else()
    set(${out} ${rank_${module}} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc ${ROOT}/*.c)
set(violations 0)
set(checked 0)
foreach(rel IN LISTS sources)
  string(REGEX MATCH "^([^/]+)/" _ "${rel}")
  set(from_top "${CMAKE_MATCH_1}")
  if(NOT from_top OR NOT from_top IN_LIST modules OR rel MATCHES "^tests/layer_fixtures/")
    continue()  # build trees, this check's own fixtures, third-party code
  endif()
  module_of("${rel}" from)
  set(is_test FALSE)
  if(rel MATCHES "(_test\\.cpp|_test_util\\.h|_fuzz\\.cpp)$")
    set(is_test TRUE)
  endif()
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"(([^/\"]+)/[^\"]+)\"")
      continue()  # same-folder include without a module prefix
    endif()
    set(included "${CMAKE_MATCH_1}")
    set(to_top "${CMAKE_MATCH_2}")
    math(EXPR checked "${checked} + 1")
    if(NOT to_top IN_LIST modules)
      message(SEND_ERROR "${rel}: includes unknown module '${to_top}' (${line})")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    module_of("${included}" to)
    if(to STREQUAL from)
      continue()
    endif()
    if(is_test AND (to STREQUAL "emulator" OR to STREQUAL "tests"))
      continue()
    endif()
    if(from_top STREQUAL to_top)
      # Two folders of ctl: ranked among themselves.
      inner_rank("${from}" from_rank)
      inner_rank("${to}" to_rank)
    else()
      set(from_rank ${rank_${from_top}})
      set(to_rank ${rank_${to_top}})
    endif()
    if(to_rank LESS from_rank)
      continue()
    endif()
    if(to_rank EQUAL from_rank)
      if(is_test AND from_top STREQUAL "ctl" AND to_top STREQUAL "ctl")
        continue()
      endif()
      set(why "sideways: ${from} and ${to} share a layer, so one of them would close a cycle")
    else()
      set(why "up: ${from} (layer ${from_rank}) below ${to} (layer ${to_rank})")
    endif()
    message(SEND_ERROR "${rel}: ${line} points ${why}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layering")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no module includes found below ${ROOT}: wrong ROOT?")
endif()
message(STATUS "layering holds: ${checked} module includes checked")
