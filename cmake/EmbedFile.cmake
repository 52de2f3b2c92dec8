# rfc_embed_file(INPUT file OUTPUT header SYMBOL name): a header with `name` as a constexpr byte
# array holding the file's exact bytes, remade whenever the file changes.
function(rfc_embed_file)
  cmake_parse_arguments(E "" "INPUT;OUTPUT;SYMBOL" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E_INPUT})
  file(READ ${E_INPUT} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${E_OUTPUT} CONTENT "// Generated from ${E_INPUT}; do not edit.
#pragma once
inline constexpr unsigned char ${E_SYMBOL}[] = {${bytes}};
" @ONLY)
endfunction()
