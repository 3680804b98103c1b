# The Windows package: one ZIP that an administrator copies to a workstation,
# holding both families' regate, regatectl, kvtree and the README. Every
# executable is statically linked, so the ZIP needs nothing else.
# `cmake --build <dir> --target package` makes regate-<version>-windows-x64.zip
# (regate-<version>-windows-x86.zip in a 32-bit build). Only the default
# client (the emulator linked in) makes self-contained executables.
if(NOT WIN32 OR NOT REGATE_CLIENT STREQUAL "emulator")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_regate_windows_arch x86)
else()
  set(_regate_windows_arch x64)
endif()

install(TARGETS regate regate_${REGATE_OTHER_FAMILY} regatectl kvtree
        RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME regate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME regate-${PROJECT_VERSION}-windows-${_regate_windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Moves printer agents from a vendor gateway onto the LPR IP gateway")
include(CPack)
