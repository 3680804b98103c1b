# Cross build for 64-bit Windows with MinGW-w64 (posix threading runtime).
# Test executables run under Wine through wine-run.sh beside this file.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DREGATE_SQLITE_AMALGAMATION_DIR=<dir with sqlite3.c and sqlite3.h>

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(REGATE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
