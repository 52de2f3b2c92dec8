# Compile options of the component's own code: warnings are errors, no exceptions, no RTTI.
function(rfc_component_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                           -Werror -fno-exceptions -fno-rtti)
endfunction()
