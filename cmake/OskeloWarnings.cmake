# Warnings for our own targets only; third-party headers come in as system headers.
# OSKELO_WERROR turns every warning into an error (scripts/test and CI set it).
option(OSKELO_WERROR "Treat compiler warnings as errors" OFF)

function(oskelo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
  if(OSKELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
