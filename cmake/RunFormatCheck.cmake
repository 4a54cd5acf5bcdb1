# SPDX-License-Identifier: BSD-2-Clause-Patent
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/core/*.cpp ${ROOT}/core/*.h ${ROOT}/devices/*.cpp ${ROOT}/devices/*.h ${ROOT}/setup/*.cpp ${ROOT}/setup/*.h
  ${ROOT}/acpi/*.cpp ${ROOT}/acpi/*.h ${ROOT}/hii/*.cpp ${ROOT}/hii/*.h ${ROOT}/platform/*.cpp ${ROOT}/platform/*.h
  ${ROOT}/sim/*.cpp ${ROOT}/sim/*.h ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
  ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Not clang-format clean (run clang-format -i on these):\n${output}")
endif()
