# The code stays clang-format clean: a test checks every C++ file in the
# repository against .clang-format.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
if(CLANG_FORMAT)
  add_test(NAME Format.CleanTree
           COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT} -DROOT=${CMAKE_SOURCE_DIR}
                   -P ${CMAKE_SOURCE_DIR}/cmake/RunFormatCheck.cmake)
  set_tests_properties(Format.CleanTree PROPERTIES TIMEOUT 120)
endif()
