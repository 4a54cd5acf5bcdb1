# The firmware image in real UEFI firmware: QEMU's q35 machine under OVMF
# loads MarlowbeckDxe.efi twice from the UEFI shell. The script bounds its
# own run; the CTest timeout is a second fence.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/cmake/UefiTestImages.cmake)
add_test(NAME UefiShell.LoadsTwiceAndResets
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/qemu/run_uefi_shell_test.py
          --image $<TARGET_PROPERTY:MarlowbeckDxe,IMAGE_FILE> --timeout 110)
set_tests_properties(UefiShell.LoadsTwiceAndResets PROPERTIES TIMEOUT 150)
