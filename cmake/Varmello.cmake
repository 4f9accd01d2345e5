# Project-wide target helpers: every library and test gets the same flags.

find_program(VARMELLO_CCACHE ccache)
if(VARMELLO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VARMELLO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VARMELLO_CCACHE}")
endif()

find_program(VARMELLO_LLD ld.lld)
if(VARMELLO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug builds link some fifty test programs that each carry the whole
# service; compressed debug sections keep a build directory at about a third
# of its size without losing anything a debugger reads.
add_link_options($<$<CONFIG:Debug>:-Wl,--compress-debug-sections=zlib>)

function(varmello_apply_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>)
  if(VARMELLO_WERROR)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# varmello_library(name SOURCES a.cc b.cc DEPS x y [PRIVATE_DEPS z])
function(varmello_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  varmello_apply_flags(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# varmello_test(name SOURCES a_test.cc DEPS lib [LABELS slow] [RUN_SERIAL])
# One test executable per library keeps link time low; CTest sees every case. RUN_SERIAL keeps
# a suite's cases from running beside other tests (for suites that measure their own traffic).
function(varmello_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  varmello_apply_flags(${name})
  # base_test_support (a test's own temporary folder) is small and every test may use it.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} base_test_support GTest::gmock GTest::gtest_main)
  set(props "")
  if(ARG_LABELS OR ARG_RUN_SERIAL)
    list(APPEND props PROPERTIES)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    ${props})
endfunction()

# varmello_bench(name DEPS lib...): a benchmark program `name` built from `name.cc`, with the
# project's flags and Google Benchmark.
function(varmello_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${name}.cc)
  varmello_apply_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
