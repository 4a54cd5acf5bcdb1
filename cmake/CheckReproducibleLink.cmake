# SPDX-License-Identifier: BSD-2-Clause-Patent
# Links a firmware image a second time into another file and fails unless
# the bytes equal the built image's. The link waits until the clock has
# passed the second in which the image was written, so an image that held
# its link time would differ in its TimeDateStamp.
#
# cmake -DIMAGE=<built image> -DRELINKED=<new file> -P CheckReproducibleLink.cmake -- <link command...>
set(link)
set(collect FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(collect)
    list(APPEND link "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(collect TRUE)
  endif()
endforeach()
if(NOT link OR NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "usage: cmake -DIMAGE=... -DRELINKED=... -P CheckReproducibleLink.cmake -- <link command>")
endif()

file(TIMESTAMP "${IMAGE}" written "%s" UTC)
foreach(attempt RANGE 20)
  string(TIMESTAMP now "%s" UTC)
  if(now GREATER written)
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()

get_filename_component(directory "${RELINKED}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
file(REMOVE "${RELINKED}")
execute_process(COMMAND ${link} /out:${RELINKED} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The second link failed (${result}):\n${output}")
endif()

# The COFF header's TimeDateStamp: 8 bytes past the PE signature, whose
# offset is at 0x3C.
function(time_date_stamp file out)
  file(READ "${file}" lfanew OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR at "0x${lfanew} + 8")
  file(READ "${file}" stamp OFFSET ${at} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" stamp "${stamp}")
  set(${out} "0x${stamp}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${IMAGE}" "${RELINKED}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  time_date_stamp("${IMAGE}" built)
  time_date_stamp("${RELINKED}" again)
  file(SIZE "${IMAGE}" built_size)
  file(SIZE "${RELINKED}" again_size)
  message(FATAL_ERROR "Linking again gave other bytes: ${IMAGE} (${built_size} bytes, TimeDateStamp ${built}) "
                      "against ${RELINKED} (${again_size} bytes, TimeDateStamp ${again})")
endif()
file(SIZE "${IMAGE}" size)
message(STATUS "${IMAGE}: the second link gave the same ${size} bytes")
