# Cross build for 32-bit Windows (x86) with MinGW-w64 i686 (posix threading
# runtime). Its tests run under 32-bit Wine (Debian's wine32, i386).
#
#   cmake -S . -B build-windows-x86 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#     -DREGATE_SQLITE_AMALGAMATION_DIR=<dir with sqlite3.c and sqlite3.h>

set(CMAKE_SYSTEM_PROCESSOR x86)
set(REGATE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
