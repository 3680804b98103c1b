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
#   4 ctl        regatectl
#   5 tests      end-to-end tests and their harness
#   5 bench      benchmarks
# Test sources (*_test.cpp, *_test_util.h, *_fuzz.cpp) are not part of their
# module's library: they may also include the emulator and tests/ support.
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

file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc ${ROOT}/*.c)
set(violations 0)
set(checked 0)
foreach(rel IN LISTS sources)
  string(REGEX MATCH "^([^/]+)/" _ "${rel}")
  set(from "${CMAKE_MATCH_1}")
  if(NOT from OR NOT from IN_LIST modules OR rel MATCHES "^tests/layer_fixtures/")
    continue()  # build trees, this check's own fixtures, third-party code
  endif()
  set(is_test FALSE)
  if(rel MATCHES "(_test\\.cpp|_test_util\\.h|_fuzz\\.cpp)$")
    set(is_test TRUE)
  endif()
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^/\"]+)/[^\"]+\"")
      continue()  # same-folder include without a module prefix
    endif()
    set(to "${CMAKE_MATCH_1}")
    math(EXPR checked "${checked} + 1")
    if(to STREQUAL from)
      continue()
    endif()
    if(NOT to IN_LIST modules)
      message(SEND_ERROR "${rel}: includes unknown module '${to}' (${line})")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    if(is_test AND (to STREQUAL "emulator" OR to STREQUAL "tests"))
      continue()
    endif()
    if(NOT rank_${to} LESS rank_${from})
      if(rank_${to} EQUAL rank_${from})
        set(why "sideways: ${from} and ${to} share a layer, so one of them would close a cycle")
      else()
        set(why "up: ${from} (layer ${rank_${from}}) below ${to} (layer ${rank_${to}})")
      endif()
      message(SEND_ERROR "${rel}: ${line} points ${why}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layering")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no module includes found below ${ROOT}: wrong ROOT?")
endif()
message(STATUS "layering holds: ${checked} module includes checked")
