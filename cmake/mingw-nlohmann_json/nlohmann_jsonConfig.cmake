# nlohmann/json for the MinGW cross build: Debian's header-only package, seen
# through a folder that holds nothing but its headers. Debian's own package
# file names /usr/include as the include folder, and the build machine's C
# library headers there must never reach the cross compiler.
set(_regate_json_headers /usr/include/nlohmann)
if(NOT EXISTS ${_regate_json_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE
      "${_regate_json_headers}/json.hpp is missing (Debian package nlohmann-json3-dev)")
  return()
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_regate_json_root ${CMAKE_BINARY_DIR}/mingw-nlohmann_json)
  file(MAKE_DIRECTORY ${_regate_json_root})
  file(CREATE_LINK ${_regate_json_headers} ${_regate_json_root}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_regate_json_root})
endif()
