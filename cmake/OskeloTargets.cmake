# The two ways the tree adds a target: a static library of the device library, and a test program.

# oskelo_add_library(NAME SOURCES file... [PUBLIC lib...] [PRIVATE lib...])
# One static library of the device library (a subsystem or a family). Its sources include one
# another from the native/src root ("pirodaxe/hub.h") and the base from native/ ("base/result.h").
function(oskelo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/native/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  oskelo_warnings(${name})
endfunction()

# oskelo_add_test(NAME SOURCES file... [LIBS lib...] [INCLUDES dir...] [DEFINITIONS def...]
#                 [DEPENDS target...] [PROPERTIES prop value...] [PREFIX text]
#                 [OUTPUT_DIRECTORY dir] [NO_MAIN])
# One GoogleTest program; ctest runs each of its cases as a test of its own (PROPERTIES are set
# on every case, PREFIX goes before their names). The program sees tests/support (the device
# bench and the call helpers) and links GoogleTest's main unless NO_MAIN (it brings its own).
function(oskelo_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "PREFIX;OUTPUT_DIRECTORY"
                        "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${ARG_INCLUDES})
  if(ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  oskelo_warnings(${name})
  set(discover DISCOVERY_TIMEOUT 30)
  if(ARG_PREFIX)
    list(APPEND discover TEST_PREFIX ${ARG_PREFIX})
  endif()
  if(ARG_PROPERTIES)
    list(APPEND discover PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${name} ${discover})
endfunction()
