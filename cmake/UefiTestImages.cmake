# SPDX-License-Identifier: BSD-2-Clause-Patent
# Test-only EFI images, never shipped (installed nowhere, left out of
# scripts/run.sh): they run inside QEMU + OVMF in the firmware test
# (cmake/QemuTest.cmake) and in the OVMF image the build makes
# (cmake/FirmwareFiles.cmake), which includes this file first.
#
# MarlowbeckDxeSetupTest.efi: the setup image's sources (built as the
# setup image is, front-page option included) with two parts of
# testimage/ around them. Its byte port routines send the chip's index and
# data ports to a configuration-register model of the chip and every other
# port to the firmware image's own instructions, which are compiled into it
# under other names. Its entry point hands the driver service tables that
# answer the board-table PCD from a table built into the image and count
# what the firmware's configuration routing asks of the setup page. Its
# report goes to the console and to QEMU's debug port 0x402, with the chip
# model's whole register file (testimage/debug_port.h): a driver that the
# firmware dispatches from its volume has no console yet.
#
# MarlowbeckHiiDump.efi: an application that prints the setup page's
# package list, configuration and defaults as the firmware holds them.
#
# MarlowbeckSerialWrite.efi: an application that writes a line through the
# serial I/O protocol a firmware serial driver made of UART 0's standard
# Super I/O child.

include_guard(GLOBAL)

# Compiles SOURCES for the firmware target and links them into NAME.efi.
# The source named by HARDWARE_IO (the processor's port instructions) is
# built with its byte routines renamed, for a port layer that wraps them.
# With BASE (an image made here before), NAME is that image with the
# sources listed in SOURCES compiled again with the base's defines and
# DEFINES; every other object, the entry and the subsystem are the base's.
function(add_uefi_test_image NAME)
  cmake_parse_arguments(ARG "" "ENTRY;SUBSYSTEM;HARDWARE_IO;BASE" "DEFINES;SOURCES" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(rebuilt ${ARG_SOURCES})
  if(ARG_BASE)
    foreach(property SOURCES OBJECTS DEFINES ENTRY SUBSYSTEM HARDWARE_IO)
      get_property(base_${property} GLOBAL PROPERTY UEFI_TEST_IMAGE_${ARG_BASE}_${property})
    endforeach()
    set(sources ${base_SOURCES})
    list(PREPEND ARG_DEFINES ${base_DEFINES})
    set(ARG_ENTRY ${base_ENTRY})
    set(ARG_SUBSYSTEM ${base_SUBSYSTEM})
    set(ARG_HARDWARE_IO ${base_HARDWARE_IO})
  endif()
  set(objects)
  set(defines)
  foreach(define ${ARG_DEFINES})
    list(APPEND defines -D${define})
  endforeach()
  foreach(source ${sources})
    if(ARG_BASE AND NOT source IN_LIST rebuilt)
      list(FIND base_SOURCES ${source} at)
      list(GET base_OBJECTS ${at} object)
      list(APPEND objects ${object})
      continue()
    endif()
    set(renames)
    if(source STREQUAL "${ARG_HARDWARE_IO}")
      set(renames -DCpuIoRead8=CpuIoHardwareRead8 -DCpuIoWrite8=CpuIoHardwareWrite8)
    endif()
    add_uefi_object(${NAME} ${source} object ${defines} ${renames})
    list(APPEND objects ${object})
  endforeach()
  set(ARG_SOURCES ${sources})
  set(ARG_OBJECTS ${objects})
  foreach(property SOURCES OBJECTS DEFINES ENTRY SUBSYSTEM HARDWARE_IO)
    set_property(GLOBAL PROPERTY UEFI_TEST_IMAGE_${NAME}_${property} ${ARG_${property}})
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/testimages/${NAME}.efi)
  add_custom_command(OUTPUT ${image}
    COMMAND ${LLD_LINK} /nologo /machine:x64 /subsystem:${ARG_SUBSYSTEM} /entry:${ARG_ENTRY} /nodefaultlib
            /opt:ref /opt:icf /filealign:32 /timestamp:0 ${objects} /out:${image}
    DEPENDS ${objects}
    COMMENT "Linking test image ${NAME}.efi"
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${image})
  set_property(TARGET ${NAME} PROPERTY IMAGE_FILE ${image})
endfunction()

set(test_image_dir ${CMAKE_SOURCE_DIR}/testimage)
add_uefi_test_image(MarlowbeckDxeSetupTest
  ENTRY SioSetupTestEntryPoint SUBSYSTEM efi_boot_service_driver
  DEFINES ${MARLOWBECK_SETUP_DEFINES} SIO_TEST_UART0_COM_TYPE=1
  HARDWARE_IO ${CMAKE_SOURCE_DIR}/platform/cpu_io_firmware.cpp
  SOURCES ${MARLOWBECK_DRIVER_SOURCES} ${MARLOWBECK_DEFAULT_BOARD_HOOKS}
          ${CMAKE_SOURCE_DIR}/platform/cpu_io_firmware.cpp
          ${test_image_dir}/chip_model.cpp ${test_image_dir}/chip_model_io.cpp
          ${test_image_dir}/test_console.cpp ${test_image_dir}/debug_port.cpp ${test_image_dir}/test_platform.cpp
          ${test_image_dir}/test_entry.cpp)
# MarlowbeckDxeSioTest.efi: the same image whose built-in board table also
# asks for UART 0's standard Super I/O child under the LPC bridge 00:1F.0.
add_uefi_test_image(MarlowbeckDxeSioTest BASE MarlowbeckDxeSetupTest
  DEFINES SIO_TEST_UART0_STANDARD_SIO=1
  SOURCES ${test_image_dir}/test_platform.cpp)
add_uefi_test_image(MarlowbeckHiiDump
  ENTRY HiiDumpEntryPoint SUBSYSTEM efi_application
  SOURCES ${test_image_dir}/hii_dump.cpp ${test_image_dir}/test_console.cpp ${test_image_dir}/test_device_path.cpp
          ${CMAKE_SOURCE_DIR}/platform/compiler_runtime.cpp)
add_uefi_test_image(MarlowbeckSerialWrite
  ENTRY SerialWriteEntryPoint SUBSYSTEM efi_application
  SOURCES ${test_image_dir}/serial_write.cpp ${test_image_dir}/test_console.cpp ${test_image_dir}/test_device_path.cpp
          ${CMAKE_SOURCE_DIR}/platform/compiler_runtime.cpp)
