# Compile options of the component's own code: warnings are errors, no exceptions, no RTTI.
# On 32-bit Windows nothing reads DWARF unwind tables in a DLL without exceptions or a runtime, so
# none are emitted; 64-bit Windows keeps its unwind data (.pdata/.xdata), which the system's stack
# unwinding needs for every frame it walks, also through the DLL.
set(RFC_UNWIND_OPTIONS "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(RFC_UNWIND_OPTIONS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()
function(rfc_component_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           -Werror -fno-exceptions -fno-rtti ${RFC_UNWIND_OPTIONS})
endfunction()
