# The Windows package: one ZIP per architecture that an administrator unpacks
# on a workstation and points at the platform's client DLLs installed there
# (README, "Running at a site"). It holds both families' regate and
# regatectl built REGATE_CLIENT=runtime, kvtree with the emulator linked in,
# the emulator as a client DLL of the same architecture (kvclient_emu.dll,
# to try the tools on an emulated tree), the demo tree's fixture and the
# README. Every executable is
# statically linked, so the ZIP needs nothing else; build it Release, which
# strips them.
# `cmake --build <dir> --target package` makes regate-<version>-windows-x64.zip
# (regate-<version>-windows-x86.zip in a 32-bit build).
if(NOT WIN32 OR NOT REGATE_CLIENT STREQUAL "runtime")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_regate_windows_arch x86)
else()
  set(_regate_windows_arch x64)
endif()

install(TARGETS regate regate_${REGATE_OTHER_FAMILY} regatectl kvtree
        RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:kvclient_emu> ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/demo/demo.json DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME regate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME regate-${PROJECT_VERSION}-windows-${_regate_windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Moves printer agents from a vendor gateway onto the LPR IP gateway")
include(CPack)
