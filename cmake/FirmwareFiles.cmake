# SPDX-License-Identifier: BSD-2-Clause-Patent
# The driver as PI firmware files, ready for a firmware volume, with the
# binary-module descriptions (.inf) of the same images, and a copy of the
# distribution's OVMF with the QEMU test variant of the setup image and
# the sample SSDT in its DXE volume. Everything lands in build/firmware/.
include(${CMAKE_SOURCE_DIR}/cmake/UefiTestImages.cmake)

set(MARLOWBECK_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)

# The firmware file names of the images, fixed once: integrators' platform
# descriptions and the firmware's dispatcher know a driver by them.
set(MARLOWBECK_DXE_FILE_GUID C26F6F5D-50E9-4A1A-A0E3-8AAD3AB6BFC8)
set(MARLOWBECK_DXE_SETUP_FILE_GUID AA8E9436-C2C4-4B44-B9C8-D5D76BC1DFA8)
set(MARLOWBECK_DXE_OVMF_TEST_FILE_GUID 74CE0F00-A189-423D-B249-0A70D445E57E)
# The freeform file the driver reads its SSDT from.
set(MARLOWBECK_SSDT_FILE_GUID C35C0A9B-1926-41B1-90D7-23996041F967)

# The protocols the entry points locate: every image needs the PCD
# protocol; the setup image also the HII database and configuration
# routing, and the variable services to read and write its variable.
set(MARLOWBECK_DEPEX_PCD 11B34006-D85B-4D0A-A290-D5A571310EF7)
set(MARLOWBECK_DEPEX_HII_DATABASE EF9FC172-A1B2-4693-B327-6D32FC416042)
set(MARLOWBECK_DEPEX_CONFIG_ROUTING 587E72D7-CC50-4F79-8209-CA291FC1A10F)
set(MARLOWBECK_DEPEX_VARIABLE_ARCH 1E5668E2-8481-11D4-BCF1-0080C73C8881)
set(MARLOWBECK_DEPEX_VARIABLE_WRITE_ARCH 6441F818-6362-4E44-B570-7DBA31DD2453)
set(MARLOWBECK_DXE_DEPEX PCD)
set(MARLOWBECK_SETUP_DEPEX PCD HII_DATABASE CONFIG_ROUTING VARIABLE_ARCH VARIABLE_WRITE_ARCH)

set(MARLOWBECK_FV_TOOL $<TARGET_FILE:marlowbeck-fv>)

# NAME.ffs (a driver file of IMAGE_TARGET's image under GUID, with the
# dependency expression of the protocols in DEPEX), and with INF also
# NAME.inf, NAME.efi and NAME.depex beside it.
function(add_driver_firmware_file NAME IMAGE_TARGET GUID)
  cmake_parse_arguments(ARG "INF" "" "DEPEX" ${ARGN})
  get_target_property(image ${IMAGE_TARGET} IMAGE_FILE)
  set(depex)
  set(names)
  foreach(protocol ${ARG_DEPEX})
    list(APPEND depex --depex ${MARLOWBECK_DEPEX_${protocol}})
    string(TOLOWER ${protocol} name)
    list(APPEND names ${name})
  endforeach()
  set(ffs ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.ffs)
  set(outputs ${ffs})
  set(commands
    COMMAND ${MARLOWBECK_FV_TOOL} driver --guid ${GUID} --pe32 ${image} --name ${NAME}
            --version ${MARLOWBECK_VERSION} ${depex} -o ${ffs})
  if(ARG_INF)
    set(BASE_NAME ${NAME})
    set(FILE_GUID ${GUID})
    string(REPLACE ";" ", " DEPEX_NAMES "${names}")
    configure_file(${CMAKE_SOURCE_DIR}/firmware/DriverModule.inf.in ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.inf @ONLY)
    list(APPEND outputs ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.efi ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.depex)
    list(APPEND commands
      COMMAND ${MARLOWBECK_FV_TOOL} depex ${depex} -o ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.depex
      COMMAND ${CMAKE_COMMAND} -E copy ${image} ${MARLOWBECK_FIRMWARE_DIR}/${NAME}.efi)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MARLOWBECK_FIRMWARE_DIR}
    ${commands}
    DEPENDS ${image} marlowbeck-fv
    COMMENT "Firmware file ${NAME}.ffs"
    VERBATIM)
  add_custom_target(${NAME}Ffs ALL DEPENDS ${outputs})
  set_property(TARGET ${NAME}Ffs PROPERTY FFS_FILE ${ffs})
endfunction()

add_driver_firmware_file(MarlowbeckDxe MarlowbeckDxe ${MARLOWBECK_DXE_FILE_GUID} INF DEPEX ${MARLOWBECK_DXE_DEPEX})
add_driver_firmware_file(MarlowbeckDxeSetup MarlowbeckDxeSetup ${MARLOWBECK_DXE_SETUP_FILE_GUID} INF
                         DEPEX ${MARLOWBECK_SETUP_DEPEX})

set(MARLOWBECK_SSDT_FFS ${MARLOWBECK_FIRMWARE_DIR}/MarlowbeckSsdt.ffs)
add_custom_command(OUTPUT ${MARLOWBECK_SSDT_FFS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MARLOWBECK_FIRMWARE_DIR}
  COMMAND ${MARLOWBECK_FV_TOOL} freeform --guid ${MARLOWBECK_SSDT_FILE_GUID} --raw ${MARLOWBECK_SAMPLE_SSDT}
          -o ${MARLOWBECK_SSDT_FFS}
  DEPENDS ${MARLOWBECK_SAMPLE_SSDT} marlowbeck-fv
  COMMENT "Firmware file MarlowbeckSsdt.ffs"
  VERBATIM)
add_custom_target(MarlowbeckSsdtFfs ALL DEPENDS ${MARLOWBECK_SSDT_FFS})

# MarlowbeckDxeOvmfTest.efi: the setup test variant (the chip model in the
# image) with its page listed in the front page, for the firmware image.
get_property(setup_test_sources GLOBAL PROPERTY UEFI_TEST_IMAGE_MarlowbeckDxeSetupTest_SOURCES)
add_uefi_test_image(MarlowbeckDxeOvmfTest BASE MarlowbeckDxeSetupTest
  DEFINES SIO_SETUP_FRONT_PAGE=1
  SOURCES ${setup_test_sources})
add_driver_firmware_file(MarlowbeckDxeOvmfTest MarlowbeckDxeOvmfTest ${MARLOWBECK_DXE_OVMF_TEST_FILE_GUID}
                         DEPEX ${MARLOWBECK_SETUP_DEPEX})

# The distribution's 4 MiB OVMF with SMM (the build S3 needs), with the
# test variant and the SSDT in its DXE volume.
set(MARLOWBECK_OVMF_CODE /usr/share/OVMF/OVMF_CODE_4M.secboot.fd CACHE FILEPATH
    "OVMF flash image that MarlowbeckOvmfCode.fd is made from")
if(EXISTS ${MARLOWBECK_OVMF_CODE})
  set(MARLOWBECK_OVMF_FD ${MARLOWBECK_FIRMWARE_DIR}/MarlowbeckOvmfCode.fd)
  get_target_property(test_ffs MarlowbeckDxeOvmfTestFfs FFS_FILE)
  add_custom_command(OUTPUT ${MARLOWBECK_OVMF_FD}
    COMMAND ${MARLOWBECK_FV_TOOL} insert --image ${MARLOWBECK_OVMF_CODE} -o ${MARLOWBECK_OVMF_FD}
            ${test_ffs} ${MARLOWBECK_SSDT_FFS}
    DEPENDS ${MARLOWBECK_OVMF_CODE} ${test_ffs} ${MARLOWBECK_SSDT_FFS} marlowbeck-fv
    COMMENT "Firmware image MarlowbeckOvmfCode.fd"
    VERBATIM)
  add_custom_target(MarlowbeckOvmfCode ALL DEPENDS ${MARLOWBECK_OVMF_FD})
else()
  message(STATUS "No ${MARLOWBECK_OVMF_CODE}: MarlowbeckOvmfCode.fd is not made")
endif()
