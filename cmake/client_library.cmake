# regate_client: what the programs link for the client interface, decided by
# REGATE_CLIENT in one place (see client_options.cmake). regate_migration
# links it, and every program links regate_migration.
add_library(regate_client INTERFACE)
if(REGATE_CLIENT STREQUAL "emulator")
  target_link_libraries(regate_client INTERFACE kvemu)
elseif(REGATE_CLIENT STREQUAL "shared")
  target_link_libraries(regate_client INTERFACE kvclient_emu)
else()
  foreach(lib IN LISTS REGATE_CLIENT_LIBRARIES)
    if(NOT EXISTS "${lib}")
      message(FATAL_ERROR "REGATE_CLIENT_LIBRARIES: no file '${lib}' (give full paths).")
    endif()
  endforeach()
  target_link_libraries(regate_client INTERFACE ${REGATE_CLIENT_LIBRARIES})
endif()
