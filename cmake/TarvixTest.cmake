# The holder of the test programs' precompiled header (never built on its own).
if(TARVIX_PCH)
  add_executable(tarvix_pch_tests EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/pch_tests.cpp)
  tarvix_test_code_flags(tarvix_pch_tests)
  target_compile_options(tarvix_pch_tests PRIVATE -pthread)
  target_compile_definitions(tarvix_pch_tests PRIVATE _FILE_OFFSET_BITS=64)
  target_link_libraries(tarvix_pch_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(tarvix_pch_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${TARVIX_PCH_STD_HEADERS})
endif()

# What runs at once (ctest's resource allocation; a plain `ctest` in the build
# folder reads ctest-resources.json, written below, too): every other test takes
# one of the "cores" the configure may use (`nproc`: the affinity, not the
# machine), every window test one of TARVIX_GUI_LANES "x_lanes", each on a
# display of its own. Window tests mostly wait on their windows, so they run
# beside the others, a lane per core by default; ctest's -j is only an upper
# bound (test.sh passes both counts added).
execute_process(COMMAND nproc OUTPUT_VARIABLE TARVIX_TEST_CORES OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _tarvix_nproc_status)
if(NOT _tarvix_nproc_status EQUAL 0 OR NOT TARVIX_TEST_CORES MATCHES "^[1-9][0-9]*$")
  set(TARVIX_TEST_CORES 1)
endif()
set(TARVIX_GUI_LANES ${TARVIX_TEST_CORES} CACHE STRING "Window tests run at once")
if(NOT TARVIX_GUI_LANES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TARVIX_GUI_LANES must be a positive number, not '${TARVIX_GUI_LANES}'")
endif()
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/ctest-resources.json)
file(CONFIGURE OUTPUT ${CTEST_RESOURCE_SPEC_FILE} CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{
  \"cores\": [{\"id\": \"0\", \"slots\": ${TARVIX_TEST_CORES}}],
  \"x_lanes\": [{\"id\": \"0\", \"slots\": ${TARVIX_GUI_LANES}}]}]}
")

# tarvix_add_test(<name> LABEL unit|gl|gui SOURCES ... LIBS ... [TIMEOUT s] [WINDOW_MANAGER])
# One GoogleTest program registered as one CTest test with its label.
# Each test runs in a fresh temporary folder set through the environment
# overrides, so no test touches the real home folder.
function(tarvix_add_test name)
  cmake_parse_arguments(T "WINDOW_MANAGER" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Sanitized programs run several times slower (the software GL most).
  if(TARVIX_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 5")
  endif()
  add_executable(${name} ${T_SOURCES})
  tarvix_test_program_flags(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIX_COMMON_DATA
      ${CMAKE_SOURCE_DIR}/cmake/run-test.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TARVIX_BIN_DIR=${TARVIX_BIN_DIR};TARVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  # Window tests: each on a virtual display of its own (run-test.sh), in lanes.
  if(NOT T_LABEL STREQUAL "gui")
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS cores:1)
  else()
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT TARVIX_TEST_DISPLAY=1)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS x_lanes:1)
    # What the window manager does with the windows: one runs on the display.
    if(T_WINDOW_MANAGER)
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT TARVIX_TEST_WM=1)
      set_property(TEST ${name} APPEND PROPERTY LABELS window_manager)
    endif()
  endif()
endfunction()

# Hostile inputs live beside the repository, read-only (shared/fixtures/hostile).
foreach(d ${CMAKE_SOURCE_DIR}/../shared ${CMAKE_SOURCE_DIR}/../../shared)
  if(NOT TARVIX_HOSTILE_DIR AND EXISTS ${d}/fixtures/hostile/README.md)
    get_filename_component(TARVIX_HOSTILE_DIR ${d}/fixtures/hostile REALPATH)
  endif()
endforeach()
