# What makes a clean build quicker without changing what is built.
#   TARVIX_LLD (default on when ld.lld is installed): link with lld; the default
#   linker spends most of a test program's link reading its debug information.
find_program(TARVIX_LLD_PROGRAM ld.lld)
if(TARVIX_LLD_PROGRAM)
  set(_tarvix_lld_default ON)
else()
  set(_tarvix_lld_default OFF)
endif()
option(TARVIX_LLD "Link with lld" ${_tarvix_lld_default})
if(TARVIX_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test code: the tests' own files and kits (GoogleTest and GoogleMock expansions,
# fixtures, journeys) cost about twice as much at -O2 -g as at -O1 with line
# tables, and their speed hardly matters: the code under test keeps the build
# type's flags. TARVIX_TEST_FULL_DEBUG=ON compiles them at -O0 -g for a debugger.
#   plain Release/RelWithDebInfo: -O1 -g1; address: -O0 (line tables from the
#   sanitizer flags); thread: -O1 (its GL tests run close to their limits).
option(TARVIX_TEST_FULL_DEBUG "Compile test code at -O0 -g" OFF)
function(tarvix_test_code_flags target)
  if(TARVIX_TEST_FULL_DEBUG)
    target_compile_options(${target} PRIVATE -O0 -g)
  elseif(TARVIX_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -O0)
  elseif(TARVIX_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -O1)
  elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1 -g1)
  endif()
endfunction()

# Precompiled headers, for a build without a compiler cache (a cache serves warm
# builds better: it would hash the large precompiled files and cache nothing).
# GCC only: the fuzz build's clang rejects a header built with other flags
# instead of falling back. Every test program compiles
# GoogleTest, GoogleMock and the standard headers from one header built once
# (tarvix_pch_tests); the window-heavy libraries each build one of the toolkit's
# headers. GCC silently parses the headers again when a precompiled one does not
# fit the unit's flags: -Winvalid-pch (added by CMake) says so in the build log.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TARVIX_SANITIZE STREQUAL "fuzzer"
   AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_tarvix_pch_default ON)
else()
  set(_tarvix_pch_default OFF)
endif()
option(TARVIX_PCH "Compile with precompiled headers" ${_tarvix_pch_default})

set(TARVIX_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <vector>)

# The flags every test program's own files share, so that one header fits all:
# the toolkit's programs bring -pthread and large-file offsets, the others get
# the same (neither changes anything on a 64-bit system).
function(tarvix_test_program_flags target)
  tarvix_test_code_flags(${target})
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64)
  if(TARVIX_PCH)
    target_precompile_headers(${target} REUSE_FROM tarvix_pch_tests)
  endif()
endfunction()

# Toolkit headers for a library whose files mostly draw windows.
function(tarvix_wx_pch target)
  if(TARVIX_PCH)
    target_precompile_headers(${target} PRIVATE <wx/wx.h> ${TARVIX_PCH_STD_HEADERS})
  endif()
endfunction()
