# SPDX-License-Identifier: BSD-2-Clause-Patent
# The code stays clang-format clean: a test checks every C++ file in the
# repository against .clang-format. Without clang-format the check cannot
# be made, and the configuration says so and stops rather than leave the
# test out (scripts/ensure-packages.sh installs it).
find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format is not installed, so the format check cannot be made: "
                      "run scripts/ensure-packages.sh (or apt-get install clang-format)")
endif()
add_test(NAME Format.CleanTree
         COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT} -DROOT=${CMAKE_SOURCE_DIR}
                 -P ${CMAKE_SOURCE_DIR}/cmake/RunFormatCheck.cmake)
set_tests_properties(Format.CleanTree PROPERTIES TIMEOUT 120)
