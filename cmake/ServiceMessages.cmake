# rfc_add_service_messages(TARGET): links the service's event log messages (host/service/service_messages.mc,
# compiled by windmc into a message table, then by windres into an object) into a Windows program.
function(rfc_add_service_messages target)
  string(REPLACE "windres" "windmc" windmc "${CMAKE_RC_COMPILER}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_messages)
  set(source ${CMAKE_SOURCE_DIR}/host/service/service_messages.mc)
  add_custom_command(
    OUTPUT ${dir}/service_messages.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${windmc} -h ${dir} -r ${dir} ${source}
    COMMAND ${CMAKE_RC_COMPILER} -i service_messages.rc -o service_messages.o
    WORKING_DIRECTORY ${dir}
    DEPENDS ${source}
    COMMENT "Event log messages for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/service_messages.o)
endfunction()
