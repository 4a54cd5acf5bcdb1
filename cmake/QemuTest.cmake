# SPDX-License-Identifier: BSD-2-Clause-Patent
# The driver in real UEFI firmware: QEMU's q35 machine under OVMF, the
# images loaded from the UEFI shell. Each script bounds its own run; the
# CTest timeout is a second fence.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/cmake/UefiTestImages.cmake)

# The firmware image loads twice and stops at detection (q35 has no chip).
add_test(NAME UefiShell.LoadsTwiceAndResets
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_uefi_shell_test.py
          --image $<TARGET_PROPERTY:MarlowbeckDxe,IMAGE_FILE> --timeout 110)
set_tests_properties(UefiShell.LoadsTwiceAndResets PROPERTIES TIMEOUT 150)

# The setup page in OVMF: the test image on three boots of one machine, its
# variable read back with the shell's dmpstore, the firmware's package list
# and defaults printed by MarlowbeckHiiDump.efi and held against what the
# emulated platform gives for the shipped setup image on the same board.
add_executable(emulated_setup_page ${CMAKE_SOURCE_DIR}/tests/qemu/emulated_setup_page.cpp)
target_link_libraries(emulated_setup_page PRIVATE marlowbeck_sim)
target_compile_options(emulated_setup_page PRIVATE ${MARLOWBECK_WARNINGS})
add_dependencies(emulated_setup_page MarlowbeckDxeSetup)
add_test(NAME UefiShell.SetupPageInOvmf
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_setup_page_test.py
          --image $<TARGET_PROPERTY:MarlowbeckDxeSetupTest,IMAGE_FILE>
          --dump $<TARGET_PROPERTY:MarlowbeckHiiDump,IMAGE_FILE>
          --emulator $<TARGET_FILE:emulated_setup_page>
          --setup-image $<TARGET_PROPERTY:MarlowbeckDxeSetup,IMAGE_FILE>
          --timeout 100)
set_tests_properties(UefiShell.SetupPageInOvmf PROPERTIES TIMEOUT 150)

# UART 0's standard Super I/O child in OVMF: the firmware's own serial
# driver binds to it after connect -r, and a line written through its
# serial I/O reaches QEMU's 16550 at 0x3E8.
add_test(NAME UefiShell.StandardSioSerialInOvmf
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_standard_sio_test.py
          --image $<TARGET_PROPERTY:MarlowbeckDxeSioTest,IMAGE_FILE>
          --writer $<TARGET_PROPERTY:MarlowbeckSerialWrite,IMAGE_FILE>
          --timeout 90)
set_tests_properties(UefiShell.StandardSioSerialInOvmf PROPERTIES TIMEOUT 120)

# The driver dispatched by the firmware from its own volume, and Debian's
# kernel on top (tests/qemu/run_linux_test.py): the SSDT and its UART in
# Linux, the tty at 0x3E8 carrying a line, S3 resume replaying the chip's
# writes, and Serial Port A switched off by the stored variable on the
# next boot. The kernel and busybox are fetched once into linux-guest/.
# It needs the build's firmware image with the driver inside.
if(TARGET MarlowbeckOvmfCode)
add_test(NAME StandardFirmware.LinuxSeesPortsAndResumesChip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_linux_test.py
          --firmware ${CMAKE_BINARY_DIR}/firmware/MarlowbeckOvmfCode.fd
          --emulator $<TARGET_FILE:marlowbeck-sim>
          --setup-image $<TARGET_PROPERTY:MarlowbeckDxeSetup,IMAGE_FILE>
          --cache ${CMAKE_BINARY_DIR}/linux-guest
          --timeout 150)
set_tests_properties(StandardFirmware.LinuxSeesPortsAndResumesChip PROPERTIES TIMEOUT 600)
endif()

# The setup page in OVMF's own front page (tests/qemu/run_front_page_test.py):
# Device Manager lists it, Serial Port A is disabled over the serial
# console (QEMU in a terminal of tmux), saved, switched off by the next
# boot's driver, and F9 brings the defaults back; three boots, each held
# against the emulator's browser on the same board. Hostile variables
# (tests/qemu/run_hostile_variables_test.py): stored with the shell's
# setvar, one boot each, the driver dispatched on every one of them.
if(TARGET MarlowbeckOvmfCode)
add_test(NAME StandardFirmware.FrontPageChangesSettings
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_front_page_test.py
          --firmware ${CMAKE_BINARY_DIR}/firmware/MarlowbeckOvmfCode.fd
          --emulator $<TARGET_FILE:marlowbeck-sim>
          --setup-image $<TARGET_PROPERTY:MarlowbeckDxeSetup,IMAGE_FILE>
          --timeout 300)
set_tests_properties(StandardFirmware.FrontPageChangesSettings PROPERTIES TIMEOUT 360)
add_test(NAME StandardFirmware.HostileSetupVariables
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_hostile_variables_test.py
          --firmware ${CMAKE_BINARY_DIR}/firmware/MarlowbeckOvmfCode.fd
          --emulator $<TARGET_FILE:marlowbeck-sim>
          --setup-image $<TARGET_PROPERTY:MarlowbeckDxeSetup,IMAGE_FILE>
          --timeout 240)
set_tests_properties(StandardFirmware.HostileSetupVariables PROPERTIES TIMEOUT 300)
endif()
