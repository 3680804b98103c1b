# The client library the programs call, chosen when the build is configured:
#
#   REGATE_CLIENT=emulator  (default) the emulator linked into every program:
#                           each executable is one self-contained file
#   REGATE_CLIENT=shared    the emulator as a shared library of its own
#                           (libkvclient_emu.so, kvclient_emu.dll) that the
#                           programs load as they would the platform's
#   REGATE_CLIENT=platform  the site's client libraries, named by
#                           REGATE_CLIENT_LIBRARIES; no emulator code in the
#                           programs (kvtree still uses the emulator)
#   REGATE_CLIENT=runtime   the site's client libraries, loaded when a program
#                           starts from the libraries the environment variable
#                           REGATE_CLIENT_LIBRARIES names (runtime/); on 32-bit
#                           Windows one program serves both conventions
#
# REGATE_CLIENT_CALLCONV=stdcall declares every client operation and callback
# __stdcall (32-bit Windows only); cdecl, the default, leaves them as C's.
# Every refusal is one line naming the option and the values it takes.
set(REGATE_CLIENT "emulator" CACHE STRING
    "The client library the programs call: emulator, shared, platform or runtime")
set_property(CACHE REGATE_CLIENT PROPERTY STRINGS emulator shared platform runtime)
set(REGATE_CLIENT_LIBRARIES "" CACHE STRING
    "REGATE_CLIENT=platform: the site's five client libraries (import libraries or DLLs, full paths, ;-separated)")
set(REGATE_CLIENT_CALLCONV "cdecl" CACHE STRING
    "Calling convention of the client operations: cdecl, or stdcall on 32-bit Windows")
set_property(CACHE REGATE_CLIENT_CALLCONV PROPERTY STRINGS cdecl stdcall)

string(TOLOWER "${REGATE_CLIENT}" REGATE_CLIENT)
string(TOLOWER "${REGATE_CLIENT_CALLCONV}" REGATE_CLIENT_CALLCONV)
if(NOT REGATE_CLIENT MATCHES "^(emulator|shared|platform|runtime)$")
  message(FATAL_ERROR "REGATE_CLIENT is '${REGATE_CLIENT}': use emulator (default), shared, platform or runtime.")
endif()
if(REGATE_CLIENT STREQUAL "platform" AND NOT REGATE_CLIENT_LIBRARIES)
  message(FATAL_ERROR "REGATE_CLIENT=platform needs -DREGATE_CLIENT_LIBRARIES=<client libraries>")
endif()
if(REGATE_CLIENT_LIBRARIES AND NOT REGATE_CLIENT STREQUAL "platform")
  message(FATAL_ERROR "REGATE_CLIENT_LIBRARIES needs -DREGATE_CLIENT=platform (or leave it empty).")
endif()
if(NOT REGATE_CLIENT_CALLCONV MATCHES "^(cdecl|stdcall)$")
  message(FATAL_ERROR "REGATE_CLIENT_CALLCONV is '${REGATE_CLIENT_CALLCONV}': use cdecl (default) or stdcall.")
endif()
if(REGATE_CLIENT_CALLCONV STREQUAL "stdcall")
  if(REGATE_CLIENT STREQUAL "runtime")
    message(FATAL_ERROR "REGATE_CLIENT=runtime serves both conventions: leave REGATE_CLIENT_CALLCONV at cdecl and set the environment variable REGATE_CLIENT_CALLCONV where it must be stated.")
  endif()
  if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    message(FATAL_ERROR "REGATE_CLIENT_CALLCONV=stdcall is for 32-bit Windows only: use cdecl.")
  endif()
  add_compile_definitions(KV_STDCALL)
endif()

# True when an emulator answers the programs' calls, so that the tests that
# run the programs against emulated trees can (in the runtime variant the
# programs load the emulator's shared library, named by the tests).
if(REGATE_CLIENT STREQUAL "platform")
  set(REGATE_CLIENT_EMULATED OFF)
else()
  set(REGATE_CLIENT_EMULATED ON)
endif()
# True when the migration linked into a test finds an emulator behind it, so
# that the tests that run it in process can; the runtime variant's migration
# calls forwarders that no test process fills.
if(REGATE_CLIENT MATCHES "^(emulator|shared)$")
  set(REGATE_CLIENT_IN_PROCESS ON)
else()
  set(REGATE_CLIENT_IN_PROCESS OFF)
endif()
