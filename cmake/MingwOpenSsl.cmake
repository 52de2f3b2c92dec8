# OpenSSL for the Windows builds: static libraries built with MinGW-w64 by build-mingw-openssl.sh,
# once per bitness, into a cache outside the build tree that later builds (and other worktrees) reuse.
# RFC_OPENSSL_ROOT names a folder with include/ and lib/ to use instead.
set(RFC_OPENSSL_ROOT "" CACHE PATH "OpenSSL for MinGW-w64 (include/, lib/libssl.a); empty: build it into the cache")
if(RFC_OPENSSL_ROOT STREQUAL "")
  message(STATUS "OpenSSL for ${CMAKE_SYSTEM_PROCESSOR}: from the cache, or built into it (minutes, once)")
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/build-mingw-openssl.sh ${CMAKE_SYSTEM_PROCESSOR}
                  OUTPUT_VARIABLE rfc_openssl_root OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rfc_openssl_result)
  if(NOT rfc_openssl_result EQUAL 0)
    message(FATAL_ERROR "OpenSSL for ${CMAKE_SYSTEM_PROCESSOR} could not be built (see above)")
  endif()
  set(RFC_OPENSSL_ROOT "${rfc_openssl_root}" CACHE PATH "OpenSSL for MinGW-w64 (include/, lib/libssl.a)" FORCE)
endif()
if(NOT EXISTS "${RFC_OPENSSL_ROOT}/lib/libssl.a" OR NOT EXISTS "${RFC_OPENSSL_ROOT}/lib/libcrypto.a")
  message(FATAL_ERROR "RFC_OPENSSL_ROOT=${RFC_OPENSSL_ROOT} holds no lib/libssl.a and lib/libcrypto.a")
endif()
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${RFC_OPENSSL_ROOT}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${RFC_OPENSSL_ROOT}/include"
  # What OpenSSL's own build links its programs with on MinGW.
  INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION "${RFC_OPENSSL_ROOT}/lib/libssl.a"
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
