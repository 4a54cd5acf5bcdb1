# SPDX-License-Identifier: BSD-2-Clause-Patent
# The driver's build settings as CMake cache variables, so that a platform
# chooses them without editing source: -DMARLOWBECK_PCI_EXPRESS_BASE=0xB0000000.
# They reach every driver compile through a generated header that defines
# each macro unless the image's own DEFINES already do (the test images
# pin some of them); the sources keep the same values as #ifndef defaults.
set(MARLOWBECK_ACPI_PATCH ON CACHE BOOL "Patch the SSDT for the detected chip before it is published")
set(MARLOWBECK_MIN_SYSTEM_TABLE_REVISION 0 CACHE STRING
    "Lowest EFI system table revision the entry point accepts, e.g. 0x00020000; 0 accepts any")
set(MARLOWBECK_PCI_EXPRESS_BASE 0xE0000000 CACHE STRING "Base of memory-mapped PCI Express configuration space")
set(MARLOWBECK_ACPI_PM_IO_BASE 0x1800 CACHE STRING "I/O base of the ACPI power-management registers")
set(MARLOWBECK_ACPI_PM_PCI_DEVICE 31 CACHE STRING "PCI device (bus 0) that decodes the power-management I/O base")
set(MARLOWBECK_ACPI_PM_PCI_FUNCTION 2 CACHE STRING "PCI function of that device")
set(MARLOWBECK_BOARD_TABLE_PCD_TOKEN 209 CACHE STRING "Token of the pointer PCD holding the board resource table")

foreach(setting MIN_SYSTEM_TABLE_REVISION PCI_EXPRESS_BASE ACPI_PM_IO_BASE ACPI_PM_PCI_DEVICE
        ACPI_PM_PCI_FUNCTION BOARD_TABLE_PCD_TOKEN)
  if(NOT MARLOWBECK_${setting} MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "MARLOWBECK_${setting} is '${MARLOWBECK_${setting}}': give a decimal or 0x hexadecimal number")
  endif()
endforeach()
if(MARLOWBECK_ACPI_PATCH)
  set(MARLOWBECK_ACPI_PATCH_VALUE 1)
else()
  set(MARLOWBECK_ACPI_PATCH_VALUE 0)
endif()

set(MARLOWBECK_BUILD_SETTINGS_HEADER ${CMAKE_BINARY_DIR}/generated/build_settings.h)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${MARLOWBECK_BUILD_SETTINGS_HEADER} @ONLY)
