# One precompiled header for every test suite (KV_TEST_PCH): GoogleTest and
# the standard headers the suites include most, compiled once per tree in
# kvTestPrecompiled and reused by each suite, where they would otherwise be
# parsed again for every test source.
#
# It is on by default where clang compiles the suites at -O0 (the sanitizer
# tree), where parsing those headers is about a third of a suite source's
# compile. Elsewhere it is off: where the suites are optimised, code
# generation dominates, and g++ loads its header (some 90 MB) for longer than
# parsing the headers takes, at -O0 as well.
#
# The header is forced into every suite source, so a source that forgets an
# include of these still compiles with it; a tree configured with
# -DKV_TEST_PCH=OFF compiles each source on its own includes.
#
# Through ccache, a compile that uses the header is cached only with the
# sloppiness below (ccache cannot see the macros and time macros behind a
# precompiled header), g++ keeps the header's name in its preprocessed
# output (-fpch-preprocess) so ccache hashes the header it really uses, and
# clang leaves the headers' times out of it; the suites and the header's
# target take that sloppiness on their own launcher, so a developer's plain
# build hits the cache as CI does. Clang is given the header by its absolute
# path, which ccache hashes: a tree rebuilt from scratch in the same folder
# hits the cache, a tree in another folder compiles the suites again.
set(kvTestPchByDefault OFF)
if(KV_SUITES_UNOPTIMISED AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(kvTestPchByDefault ON)
endif()
option(KV_TEST_PCH "Compile the test suites with one shared precompiled header"
  ${kvTestPchByDefault})

# kv_test_precompiled_flags(<target>): what the header's target and every
# suite that reuses it share beyond kv_test_suite_flags.
function(kv_test_precompiled_flags target)
  if(NOT KV_TEST_PCH)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

if(KV_TEST_PCH)
  # A program that does nothing, compiled and linked as a suite is, so the
  # header is built with exactly the suites' flags.
  set(kvTestPrecompiledSource ${CMAKE_CURRENT_BINARY_DIR}/testPrecompiled.cpp)
  file(CONFIGURE OUTPUT ${kvTestPrecompiledSource}
    CONTENT "int main() { return 0; }\n")
  add_executable(kvTestPrecompiled EXCLUDE_FROM_ALL ${kvTestPrecompiledSource})
  kv_test_suite_flags(kvTestPrecompiled)
  target_precompile_headers(kvTestPrecompiled PRIVATE
    <gtest/gtest.h>
    <algorithm> <array> <climits> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
    <functional> <map> <memory> <optional> <random> <set> <stdexcept> <string>
    <tuple> <utility> <vector>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the headers' times in it, a header restored from ccache is
    # still accepted.
    target_compile_options(kvTestPrecompiled PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endif()

# kv_test_use_precompiled(<suite>): the suite's sources start with the shared
# precompiled header.
function(kv_test_use_precompiled suite)
  if(KV_TEST_PCH)
    target_precompile_headers(${suite} REUSE_FROM kvTestPrecompiled)
  endif()
endfunction()
