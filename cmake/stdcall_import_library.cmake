# Remakes the import library of a DLL whose stdcall functions are exported
# under plain names (linked with --kill-at): callers compiled with __stdcall
# reference `_Name@n`, which the import library must map to the export
# `Name`. ld's own import library knows only the plain names, so it is made
# again with dlltool from the .def the link wrote (`Name = Name@n @ordinal`).
#
#   cmake -DDEF=<.def> -DDLL=<dll name> -DIMPLIB=<import library> -DDLLTOOL=<dlltool> -P stdcall_import_library.cmake
file(STRINGS "${DEF}" lines)
set(out "")
foreach(line IN LISTS lines)
  # "    Name = Name@n @3" becomes "    Name@n @3"; other lines stay.
  string(REGEX REPLACE "^([ \t]+)[^ \t]+ = ([^ \t]+)(.*)$" "\\1\\2\\3" line "${line}")
  string(APPEND out "${line}\n")
endforeach()
file(WRITE "${DEF}.stdcall" "${out}")
execute_process(COMMAND "${DLLTOOL}" --kill-at -d "${DEF}.stdcall" -D "${DLL}" -l "${IMPLIB}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool could not make ${IMPLIB} from ${DEF}")
endif()
