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
