# regate_client: what the programs link for the client interface, decided by
# REGATE_CLIENT in one place (see client_options.cmake). regate_migration
# links it, and every program links regate_migration. Each variant also
# brings StartClientLibraries (printsvc/client_start.h): a no-op where the
# libraries are linked, the loader where they are found at run time.
add_library(regate_client INTERFACE)
if(REGATE_CLIENT STREQUAL "emulator")
  target_link_libraries(regate_client INTERFACE kvemu regate_client_linked)
elseif(REGATE_CLIENT STREQUAL "shared")
  target_link_libraries(regate_client INTERFACE kvclient_emu regate_client_linked)
elseif(REGATE_CLIENT STREQUAL "runtime")
  target_link_libraries(regate_client INTERFACE regate_client_runtime)
else()
  foreach(lib IN LISTS REGATE_CLIENT_LIBRARIES)
    if(NOT EXISTS "${lib}")
      message(FATAL_ERROR "REGATE_CLIENT_LIBRARIES: no file '${lib}' (give full paths).")
    endif()
  endforeach()
  target_link_libraries(regate_client INTERFACE ${REGATE_CLIENT_LIBRARIES} regate_client_linked)
endif()
