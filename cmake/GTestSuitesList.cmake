# SPDX-License-Identifier: BSD-2-Clause-Patent
# Run by ctest through a directory's TEST_INCLUDE_FILES (see
# GTestSuites.cmake): lists the suites of ${executable} and adds a test
# for each, running just that suite.
if(NOT EXISTS "${executable}")
  add_test(GTestSuites.NotBuilt "${executable}")
  return()
endif()
execute_process(COMMAND "${executable}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  add_test(GTestSuites.ListingFailed "${executable}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends in a dot, perhaps
  # followed by a comment naming its type parameter.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${executable}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES TIMEOUT ${timeout})
  endif()
endforeach()
