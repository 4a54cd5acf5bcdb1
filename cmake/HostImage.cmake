# SPDX-License-Identifier: BSD-2-Clause-Patent
# A host image: the driver as a shared object that the emulated platform
# loads afresh for every simulated boot.
function(add_host_image NAME)
  cmake_parse_arguments(ARG "" "BOARD_HOOKS" "DEFINES" ${ARGN})
  if(NOT ARG_BOARD_HOOKS)
    set(ARG_BOARD_HOOKS ${MARLOWBECK_DEFAULT_BOARD_HOOKS})
  endif()
  add_library(${NAME} MODULE ${MARLOWBECK_DRIVER_SOURCES} ${ARG_BOARD_HOOKS}
    ${CMAKE_SOURCE_DIR}/platform/cpu_io_host.cpp)
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${MARLOWBECK_DRIVER_FLAGS} -fvisibility=hidden -fPIC)
  target_compile_definitions(${NAME} PRIVATE SIO_HOST_IMAGE=1 ${ARG_DEFINES})
  set_target_properties(${NAME} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# The driver's sources as a static library for unit tests of its pure
# routines (string, memory and table code) called directly from a test.
# The GUIDs come from the emulated platform, which links the same file.
function(add_driver_unit_library NAME)
  set(sources ${MARLOWBECK_DRIVER_SOURCES})
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/platform/guids.cpp)
  add_library(${NAME} STATIC ${sources} ${MARLOWBECK_DEFAULT_BOARD_HOOKS}
    ${CMAKE_SOURCE_DIR}/platform/cpu_io_host.cpp)
  target_compile_options(${NAME} PRIVATE ${MARLOWBECK_DRIVER_FLAGS} -fPIC)
  target_compile_definitions(${NAME} PRIVATE SIO_HOST_IMAGE=1 SIO_UNIT_LIBRARY=1)
endfunction()
