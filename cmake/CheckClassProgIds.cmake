# cmake -DPROGIDS=registration/class_prog_ids.h -DSCRIPT=resources/RFC3164Decoder.rgs -P CheckClassProgIds.cmake
# Fails unless the root entries of the registry script's root block, NoRemove entries aside, are
# exactly the ProgIDs that the header lists: registration keeps those keys for the other bitness's
# DLL by these names.
file(READ ${PROGIDS} header)
string(REGEX MATCHALL "OLESTR\\(\"[^\"]*\"\\)" quoted "${header}")
set(progids)
foreach(item ${quoted})
  string(REGEX REPLACE "^OLESTR\\(\"(.*)\"\\)$" "\\1" name "${item}")
  list(APPEND progids "${name}")
endforeach()
if(NOT progids)
  message(FATAL_ERROR "${PROGIDS} lists no ProgID")
endif()

# Entries of a root block sit one tab deep; "{" and "}" lines open and close blocks.
file(STRINGS ${SCRIPT} lines)
set(entries)
foreach(line ${lines})
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line MATCHES "^\t([^\t{} ][^ ]*)")
    set(name "${CMAKE_MATCH_1}")
    string(TOLOWER "${name}" keyword)
    if(NOT keyword STREQUAL "noremove")
      list(APPEND entries "${name}")
    endif()
  endif()
endforeach()

list(SORT progids)
list(SORT entries)
if(NOT progids STREQUAL entries)
  message(FATAL_ERROR "${SCRIPT} has the root entries '${entries}' besides NoRemove ones; ${PROGIDS} lists '${progids}'")
endif()
