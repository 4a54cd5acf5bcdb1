# SPDX-License-Identifier: BSD-2-Clause-Patent
# One CTest entry per GoogleTest suite instead of one per test case: each
# process start under the sanitizers costs about as much as a small suite,
# and a suite's failures still print one message per case. The suites are
# listed from the test program when ctest starts, so the entries follow the
# binary as it is built.
#
# add_gtest_suites(TARGET TIMEOUT seconds)
function(add_gtest_suites TARGET)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(executable \"$<TARGET_FILE:${TARGET}>\")
set(timeout ${ARG_TIMEOUT})
include(\"${CMAKE_SOURCE_DIR}/cmake/GTestSuitesList.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
