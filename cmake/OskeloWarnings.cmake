# Warnings for our own targets only; third-party headers come in as system headers.
# OSKELO_WERROR turns every warning into an error (scripts/test and CI set it).
option(OSKELO_WERROR "Treat compiler warnings as errors" OFF)

function(oskelo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
  # The sanitizers' instrumentation makes GCC's flow analysis report "may be used uninitialized"
  # inside the standard library (std::function in std::regex); the plain builds keep the warning.
  if(OSKELO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(OSKELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
