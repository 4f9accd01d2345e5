# Project-wide target helpers: every library and test gets the same flags.

# ccache unless the configuration names another launcher (bench/measure-build names one that
# records each unit's compiler memory).
find_program(VARMELLO_CCACHE ccache)
if(VARMELLO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${VARMELLO_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VARMELLO_CCACHE}")
endif()

# The targets whose units take the most compiler memory (the profile document and snapshot
# codecs, the e-signature and profile routes: up to 0.6 GB each) compile in a Ninja pool of
# their own, sized so that its compilers together take at most half of the memory available
# at configure time; the other units keep the build's -j.
cmake_host_system_information(RESULT VARMELLO_AVAILABLE_MIB QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR VARMELLO_HEAVY_JOBS "${VARMELLO_AVAILABLE_MIB} / 2 / 640")
if(VARMELLO_HEAVY_JOBS LESS 1)
  set(VARMELLO_HEAVY_JOBS 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS varmello_heavy_compile=${VARMELLO_HEAVY_JOBS})

# varmello_heavy_compile(target...): the targets' units compile in the pool above, each file
# alone also in a unity build (batching them would add up their compilers' memory).
function(varmello_heavy_compile)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE varmello_heavy_compile)
    set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
  endforeach()
endfunction()

# lld keeps the start-up code (static initialisers, route mounting), the code the compiler
# splits off as unlikely and the hot code each in a stretch of its own, as GNU ld's default
# script does, instead of mixing them into the whole program's text in link order: the start
# then faults in a few pages instead of one in every object (measured: the idle service's
# resident size 38.9 -> 31.5 MB at -O2, its text 29 MB).
find_program(VARMELLO_LLD ld.lld)
if(VARMELLO_LLD)
  add_link_options(-fuse-ld=lld -Wl,-z,keep-text-section-prefix)
endif()

# Debug builds link some fifty test programs that each carry the whole
# service; compressed debug sections keep a build directory at about a third
# of its size without losing anything a debugger reads.
add_link_options($<$<CONFIG:Debug>:-Wl,--compress-debug-sections=zlib>)

function(varmello_apply_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>)
  # In a unity build each source is included into the batch's unit, so g++ takes its types for
  # a header's and warns of every member whose type is file-local (a lambda, an anonymous
  # namespace's type). The one-file-per-unit build keeps the warning.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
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
  if(NOT VARMELLO_BUILD_TESTS)
    # Without GoogleTest the program is only declared (never built), so that the directories'
    # settings of their test programs still apply to a target.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  varmello_apply_flags(${name})
  # base_test_support (a test's own temporary folder) is small and every test may use it;
  # base_test_main is GoogleTest's main that also joins the blocking pool before it returns.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} base_test_support base_test_main GTest::gmock)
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
