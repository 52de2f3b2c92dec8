# End-to-end runs of rfc3164-host: the real module on the sample log and crafted inputs, and stand-in
# modules for the error paths. In the windows-x86 build every run goes through Wine.

# Stand-in modules (see fake_decoder_module.cpp).
function(rfc_add_fake_module name)
  add_library(${name} SHARED fake_decoder_module.cpp)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE rfc_platform rfc_public_header)
  if(WIN32)
    # Undecorated export names, as a module's .def file gives them, and no runtime DLLs.
    target_link_options(${name} PRIVATE -static -Wl,--kill-at)
  endif()
endfunction()
rfc_add_fake_module(host_test_fake_module)
rfc_add_fake_module(host_test_refusing_module FAKE_REFUSES_CLASS)
rfc_add_fake_module(host_test_plain_module FAKE_NO_ENTRY_POINTS)

set(rfc_host_emulator "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  string(REPLACE ";" "|" rfc_host_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()
set(rfc_host_data ${CMAKE_CURRENT_SOURCE_DIR}/data)

# rfc_add_host_tool_test(NAME n ARGS a... [INPUT file] EXIT n [OUTPUT file] [ERROR regex])
function(rfc_add_host_tool_test)
  cmake_parse_arguments(T "" "NAME;INPUT;EXIT;OUTPUT;ERROR" "ARGS" ${ARGN})
  string(REPLACE ";" "|" arguments "${T_ARGS}")
  set(definitions -DTOOL=$<TARGET_FILE:rfc3164-host> "-DEMULATOR=${rfc_host_emulator}" "-DARGS=${arguments}"
                  -DEXPECTED_EXIT=${T_EXIT})
  if(T_INPUT)
    list(APPEND definitions -DINPUT=${T_INPUT})
  endif()
  if(T_OUTPUT)
    list(APPEND definitions -DEXPECTED_OUTPUT=${T_OUTPUT})
  endif()
  if(T_ERROR)
    list(APPEND definitions "-DEXPECTED_ERROR=${T_ERROR}")
  endif()
  add_test(NAME host_tool.${T_NAME} COMMAND ${CMAKE_COMMAND} ${definitions} -P
                                            ${CMAKE_CURRENT_SOURCE_DIR}/run_host_tool.cmake)
endfunction()

set(fake --module $<TARGET_FILE:host_test_fake_module>)

# The real module, found beside the tool.
if(TARGET RFC3164Decoder)
  rfc_add_host_tool_test(NAME sample_jsonl ARGS decode ${CMAKE_SOURCE_DIR}/samples/messages.log EXIT 0
                         OUTPUT ${rfc_host_data}/messages.expected.jsonl)
  rfc_add_host_tool_test(NAME sample_tsv_from_standard_input ARGS decode --format tsv
                         INPUT ${CMAKE_SOURCE_DIR}/samples/messages.log EXIT 0
                         OUTPUT ${rfc_host_data}/messages.expected.tsv)
  rfc_add_host_tool_test(NAME empty_input ARGS decode EXIT 0 OUTPUT ${rfc_host_data}/empty.input)
endif()

# Activation through the registry: a ProgID that nobody registered fails cleanly; on Linux activation
# by ProgID does not exist (the registration test under Wine runs the registered one).
if(WIN32)
  set(rfc_progid_error "ProgID Orvex.NoSuchDecoder is not registered: .* \\(CO_E_CLASSSTRING, 0x800401F3\\)")
else()
  set(rfc_progid_error "activation by ProgID is not available on this platform")
endif()
rfc_add_host_tool_test(NAME unregistered_progid ARGS decode --progid Orvex.NoSuchDecoder EXIT 1
                       ERROR "${rfc_progid_error}")

# What reaches the decoder: the stand-in writes each raw text back as the message field.
rfc_add_host_tool_test(NAME crafted_utf8_jsonl ARGS decode ${fake} ${rfc_host_data}/crafted.input EXIT 0
                       OUTPUT ${rfc_host_data}/crafted.expected.jsonl)
rfc_add_host_tool_test(NAME crafted_utf8_tsv ARGS decode ${fake} --format=tsv INPUT ${rfc_host_data}/crafted.input
                       EXIT 0 OUTPUT ${rfc_host_data}/crafted.expected.tsv)
rfc_add_host_tool_test(NAME line_numbers_continue_across_inputs
                       ARGS decode ${fake} ${rfc_host_data}/two_lines.input - ${rfc_host_data}/two_lines.input
                       INPUT ${rfc_host_data}/one_line.input EXIT 0
                       OUTPUT ${rfc_host_data}/continued.expected.jsonl)

# Failures: a message, a non-zero exit, and the records of the lines before the failure.
rfc_add_host_tool_test(NAME missing_module ARGS decode --module ${CMAKE_CURRENT_BINARY_DIR}/no-such-module EXIT 1
                       OUTPUT ${rfc_host_data}/empty.input ERROR "^rfc3164-host: cannot load module .*no-such-module")
rfc_add_host_tool_test(NAME module_without_entry_points
                       ARGS decode --module $<TARGET_FILE:host_test_plain_module> EXIT 1
                       OUTPUT ${rfc_host_data}/empty.input ERROR "does not export DllGetClassObject")
rfc_add_host_tool_test(NAME module_refusing_the_class
                       ARGS decode --module $<TARGET_FILE:host_test_refusing_module> EXIT 1
                       OUTPUT ${rfc_host_data}/empty.input ERROR "DllGetClassObject of .* failed: .* \\(CLASS_E_CLASSNOTAVAILABLE, 0x80040111\\)")
rfc_add_host_tool_test(NAME module_still_in_use ARGS decode ${fake} INPUT ${rfc_host_data}/keep.input EXIT 1
                       OUTPUT ${rfc_host_data}/keep.expected.jsonl
                       ERROR "still in use .*DllCanUnloadNow answered .* \\(S_FALSE, 0x00000001\\)")
rfc_add_host_tool_test(NAME decode_failure ARGS decode ${fake} INPUT ${rfc_host_data}/fail.input EXIT 1
                       OUTPUT ${rfc_host_data}/fail.expected.jsonl
                       ERROR "Decode failed on line 2 of the input: .* \\(E_FAIL, 0x80004005\\)")
rfc_add_host_tool_test(NAME missing_file
                       ARGS decode ${fake} ${rfc_host_data}/two_lines.input ${rfc_host_data}/no-such.log EXIT 1
                       ERROR "^rfc3164-host: cannot open .*no-such.log: ")
# A folder is refused when opened (Windows) or when read (POSIX).
rfc_add_host_tool_test(NAME input_is_a_folder ARGS decode ${fake} ${rfc_host_data} EXIT 1
                       OUTPUT ${rfc_host_data}/empty.input ERROR "^rfc3164-host: cannot (open|read) .*data: ")
rfc_add_host_tool_test(NAME unknown_option ARGS decode --fast EXIT 2 OUTPUT ${rfc_host_data}/empty.input
                       ERROR "^rfc3164-host: unknown option '--fast'\nUsage: ")
rfc_add_host_tool_test(NAME unknown_format ARGS decode --format xml EXIT 2 ERROR "unknown format 'xml'")
rfc_add_host_tool_test(NAME no_command ARGS "" EXIT 2 ERROR "no command given")
rfc_add_host_tool_test(NAME help ARGS --help EXIT 0)
rfc_add_host_tool_test(NAME version ARGS --version EXIT 0 OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/version.expected)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/version.expected "rfc3164-host ${PROJECT_VERSION}\n")
