# SPDX-License-Identifier: BSD-2-Clause-Patent
# The driver's sources, shared by every image. The port and processor layer
# is chosen per image kind, and the board hooks may be replaced by a test
# image's own.
set(MARLOWBECK_DRIVER_SOURCES)
foreach(source
    # In path order, the order the link has always had (it decides the
    # images' layout, and so their size).
    # ACPI publication
    acpi/ready_to_boot.cpp acpi/ssdt_location.cpp acpi/ssdt_patch.cpp
    # driver core: the chip layer and the spine
    core/board_table.cpp core/chip_detection.cpp core/device_programming.cpp core/device_table.cpp
    core/driver_entry.cpp core/driver_initialize.cpp core/register_access.cpp
    # device services
    devices/serial_protocol.cpp devices/standard_sio.cpp devices/watchdog_protocol.cpp
    # HII support library
    hii/config_blocks.cpp hii/config_string.cpp hii/form_update.cpp hii/hii_strings.cpp hii/ifr_builder.cpp
    hii/ifr_validate.cpp hii/language_select.cpp hii/list_link.cpp hii/settings.cpp hii/variable_read.cpp
    # platform support library (the port layer is chosen per image kind)
    platform/boot_script.cpp platform/compiler_runtime.cpp platform/config_table.cpp platform/cpu_lib.cpp
    platform/device_path_lib.cpp platform/firmware_services.cpp platform/guids.cpp platform/hob_list.cpp
    platform/library_constructors.cpp platform/lock_box.cpp platform/memory_lib.cpp platform/pcd_access.cpp
    platform/pool.cpp platform/runtime_registration.cpp platform/smm_query.cpp platform/string_lib.cpp
    platform/text_format.cpp platform/tsc_frequency.cpp platform/variable_access.cpp
    # setup page
    setup/com_type_questions.cpp setup/setup_access.cpp setup/setup_device_path.cpp setup/setup_form.cpp
    setup/setup_strings.cpp setup/setup_variable.cpp)
  list(APPEND MARLOWBECK_DRIVER_SOURCES ${CMAKE_SOURCE_DIR}/${source})
endforeach()
set(MARLOWBECK_DEFAULT_BOARD_HOOKS ${CMAKE_SOURCE_DIR}/core/board_hooks.cpp)

# Freestanding C++ in both image kinds: no exceptions, no RTTI, no static
# constructors, no system headers.
include(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.cmake)
set(MARLOWBECK_DRIVER_FLAGS
  -include ${MARLOWBECK_BUILD_SETTINGS_HEADER}
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdlibinc
  -Werror=global-constructors -Werror=exit-time-destructors
  ${MARLOWBECK_WARNINGS})
