# Shared build helpers: every library, test program, benchmark and fuzz target
# is declared through these so warnings and sanitizers stay uniform.

set(ORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
# GCC 12 at -O3 reports impossible overlaps inside std::string concatenation
# (a known false positive of its -Wrestrict); it would fail every Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORV_WARNINGS -Wno-restrict)
endif()

set(ORV_SAN_FLAGS "")
if(ORV_SANITIZE)
  set(ORV_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
elseif(ORV_TSAN)
  set(ORV_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(ORV_FUZZ)
  list(APPEND ORV_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()

# Sanitizer builds exist to run the checks. Line tables are all their reports
# need, and full debug information made every compile a third slower and
# every program several times larger. Test and benchmark code is glue around
# the libraries, so it is optimised only as far as -Og goes: that halves its
# compile time, and the libraries it drives still run at full speed.
set(ORV_CHECK_BUILD_FLAGS "")
set(ORV_GLUE_FLAGS "")
if(ORV_SANITIZE OR ORV_TSAN)
  set(ORV_CHECK_BUILD_FLAGS -g1)
  set(ORV_GLUE_FLAGS -Og)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # At -O3 GCC 12 reports impossible sizes and offsets in the string and vector
  # copies the test macros inline (as with -Wrestrict above); the libraries
  # keep these warnings.
  set(ORV_GLUE_FLAGS -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

# lld links the large sanitizer programs in half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORV_HAVE_LLD)
if(ORV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(orv_target_options target)
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS} ${ORV_SAN_FLAGS} ${ORV_CHECK_BUILD_FLAGS})
  target_link_options(${target} PRIVATE ${ORV_SAN_FLAGS})
endfunction()

# orv_add_library(<name> [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
# Without SOURCES, every .cpp directly in the calling folder is compiled.
function(orv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  orv_target_options(${name})
  # Sanitizer flags must reach whoever links the static library.
  target_link_options(${name} INTERFACE ${ORV_SAN_FLAGS})
endfunction()

# What every test program compiles with; the shared precompiled header is only
# valid for code built exactly so.
function(orv_test_compile_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  orv_target_options(${target})
  target_compile_options(${target} PRIVATE ${ORV_GLUE_FLAGS})
  target_compile_definitions(${target} PRIVATE
    ORV_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ORV_PROGRAM_DIR="${ORV_PROGRAM_DIR}")
endfunction()

# GoogleTest and the standard library, parsed once for all test programs:
# parsing them took a third of a test file's compile. A program built with
# other flags (Qt's) quietly parses the headers itself instead.
function(orv_add_test_pch)
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/orv_test_pch.cpp)
  file(CONFIGURE OUTPUT ${_source} CONTENT "// Carries the test programs' precompiled header.\n")
  add_library(orv_test_pch OBJECT ${_source})
  orv_test_compile_options(orv_test_pch)
  # Compiled as the programs are (position-independent executables); a
  # library's -fPIC would make the header unusable for them.
  set_target_properties(orv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(orv_test_pch PRIVATE -fPIE)
  target_precompile_headers(orv_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
    <vector>)
endfunction()

# orv_add_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s] [NO_PCH])
# One GoogleTest program; each TEST becomes its own CTest case. NO_PCH is for
# programs whose dependencies change the compile flags (Qt's -fPIC).
function(orv_add_test name)
  cmake_parse_arguments(ARG "NO_PCH" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orv_test_support GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  orv_test_compile_options(${name})
  if(TARGET orv_test_pch AND NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM orv_test_pch)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "ORVANE_HOME=${ORV_PROGRAM_DIR}")
  if(ARG_LABELS)
    list(APPEND _props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()

# orv_add_benchmark(<name> SOURCES ... DEPS ...)
function(orv_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  orv_target_options(${name})
  target_compile_options(${name} PRIVATE ${ORV_GLUE_FLAGS})
  set_property(GLOBAL APPEND PROPERTY ORV_BENCHMARKS ${name})
endfunction()

# orv_add_fuzzer(<name> SOURCES ... DEPS ...): a libFuzzer target (clang only).
function(orv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS} -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_property(GLOBAL APPEND PROPERTY ORV_FUZZERS ${name})
endfunction()

find_package(Threads REQUIRED)
include(GoogleTest OPTIONAL)

# orv_add_fuzz_target(<name> SOURCES ... DEPS ... CORPUS <dir>...)
# A libFuzzer binary with ORV_FUZZ, otherwise (with the tests) a replay program
# run by CTest.
function(orv_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;CORPUS" ${ARGN})
  # The seed folders are named here alone: the fuzz runner reads them from
  # this list (scripts/fuzz-seeds), so they cannot drift from the rule.
  string(REPLACE ";" "\n" _seeds "${ARG_CORPUS}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-seeds/${name}.txt "${_seeds}\n")
  if(ORV_FUZZ)
    orv_add_fuzzer(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  elseif(ORV_TESTS)
    # Without the tests nothing runs the replay, so it is not built at all.
    add_executable(${name}_replay ${ARG_SOURCES})
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS} orv_fuzz_replay_main)
    target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    orv_target_options(${name}_replay)
    add_test(NAME fuzz_smoke.${name} COMMAND ${name}_replay ${ARG_CORPUS})
    # The replays are the longest tests: started first, they overlap with
    # the short ones instead of running alone at the end.
    set_tests_properties(fuzz_smoke.${name} PROPERTIES TIMEOUT 300 LABELS fuzz COST 1000)
    # What the libFuzzer run of the target starts from, found as it finds it.
    add_test(NAME fuzz_seeds.${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-seeds ${CMAKE_BINARY_DIR} ${name})
    set_tests_properties(fuzz_seeds.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
