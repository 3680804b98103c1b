# What the MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and REGATE_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${REGATE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REGATE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${REGATE_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${REGATE_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the MinGW-w64 toolchain")
set(CMAKE_DLLTOOL ${REGATE_MINGW_TRIPLE}-dlltool CACHE FILEPATH "dlltool of the MinGW-w64 toolchain")

# Libraries and headers come from the MinGW sysroot only; programs are the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${REGATE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's header-only nlohmann/json serves this build too, through a package
# file of our own that exposes its headers and nothing else of /usr/include.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-nlohmann_json)

# Windows programs built here (tests, test discovery) run under Wine. The
# wrapper gives Wine a prefix inside this build tree and keeps its server
# detached from the test's output pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
