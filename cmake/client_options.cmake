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
#
# REGATE_CLIENT_CALLCONV=stdcall declares every client operation and callback
# __stdcall (32-bit Windows only); cdecl, the default, leaves them as C's.
# Every refusal is one line naming the option and the values it takes.
set(REGATE_CLIENT "emulator" CACHE STRING
    "The client library the programs call: emulator, shared or platform")
set_property(CACHE REGATE_CLIENT PROPERTY STRINGS emulator shared platform)
set(REGATE_CLIENT_LIBRARIES "" CACHE STRING
    "REGATE_CLIENT=platform: the site's five client libraries (import libraries or DLLs, full paths, ;-separated)")
set(REGATE_CLIENT_CALLCONV "cdecl" CACHE STRING
    "Calling convention of the client operations: cdecl, or stdcall on 32-bit Windows")
set_property(CACHE REGATE_CLIENT_CALLCONV PROPERTY STRINGS cdecl stdcall)

string(TOLOWER "${REGATE_CLIENT}" REGATE_CLIENT)
string(TOLOWER "${REGATE_CLIENT_CALLCONV}" REGATE_CLIENT_CALLCONV)
if(NOT REGATE_CLIENT MATCHES "^(emulator|shared|platform)$")
  message(FATAL_ERROR "REGATE_CLIENT is '${REGATE_CLIENT}': use emulator (default), shared or platform.")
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
  if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    message(FATAL_ERROR "REGATE_CLIENT_CALLCONV=stdcall is for 32-bit Windows only: use cdecl.")
  endif()
  add_compile_definitions(KV_STDCALL)
endif()

# True when an emulator answers the programs' calls, so that the tests that
# run the programs, or the migration in process, against emulated trees can.
if(REGATE_CLIENT STREQUAL "platform")
  set(REGATE_CLIENT_EMULATED OFF)
else()
  set(REGATE_CLIENT_EMULATED ON)
endif()
