# SPDX-License-Identifier: BSD-2-Clause-Patent
# A firmware image: the driver as a PE32+ EFI boot-service driver, compiled
# with clang for the MS x64 target and linked with lld-link, freestanding.
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

# Symbols for a debugger: each image is also compiled with debug information
# and linked into build/debug/. The shipped images are linked from the same objects as without the
# option, and a test links the objects built with debug information without
# /debug and compares: the symbols describe the shipped code.
option(MARLOWBECK_UEFI_DEBUG "Also write each firmware image's symbols (build/debug/)" OFF)
set(MARLOWBECK_UEFI_DEBUG_FLAGS -g -gcodeview -gdwarf)

# The PE image version is the VERSION file's major and minor number (the
# optional header has no field for the third).
string(REGEX MATCH "^[0-9]+\\.[0-9]+" MARLOWBECK_PE_VERSION "${MARLOWBECK_VERSION}")

# Optimized for size, across the whole image: -Oz with link-time
# optimization keeps the default image within its 12,000-byte budget
# (tests/tree/budgets_test.cpp); lld-link generates the code from the bitcode.
# -fno-jump-tables compiles a switch to compares and branches instead of a
# table of offsets in .rdata: smaller for the few cases our switches hold,
# with the same code model and calling convention.
set(MARLOWBECK_UEFI_FLAGS
  --target=x86_64-unknown-windows-msvc -std=c++20 -Oz -flto
  ${MARLOWBECK_DRIVER_FLAGS}
  -fno-stack-protector -mno-stack-arg-probe -mno-red-zone -mgeneral-regs-only
  -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections
  -fno-jump-tables -fms-extensions)

# Compiles SOURCE for the firmware target into an object of image NAME's
# own directory, with the extra compiler arguments given after OUT_VAR, and
# sets OUT_VAR to the object's path.
function(add_uefi_object NAME SOURCE OUT_VAR)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${SOURCE})
  string(REPLACE "/" "_" flat ${relative})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/uefi/${NAME}/${flat}.obj)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER} ${MARLOWBECK_UEFI_FLAGS} ${ARGN}
            -MD -MF ${object}.d -c ${SOURCE} -o ${object}
    DEPENDS ${SOURCE}
    DEPFILE ${object}.d
    COMMENT "UEFI ${NAME}: ${relative}"
    VERBATIM)
  set(${OUT_VAR} ${object} PARENT_SCOPE)
endfunction()

function(add_uefi_image NAME)
  cmake_parse_arguments(ARG "" "" "DEFINES" ${ARGN})
  set(objects)
  set(defines)
  foreach(define ${ARG_DEFINES})
    list(APPEND defines -D${define})
  endforeach()
  foreach(source ${MARLOWBECK_DRIVER_SOURCES} ${MARLOWBECK_DEFAULT_BOARD_HOOKS}
          ${CMAKE_SOURCE_DIR}/platform/cpu_io_firmware.cpp)
    add_uefi_object(${NAME} ${source} object ${defines})
    list(APPEND objects ${object})
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/${NAME}.efi)
  # Sections start on 32-byte file offsets instead of 512 (firmware PE
  # loaders copy each section to its own page whatever the file alignment),
  # and the COFF header's TimeDateStamp is 0, so two builds of the same
  # sources give the same bytes. /Brepro would do that too, but with a debug
  # directory in .rdata that no firmware loader reads.
  set(link ${LLD_LINK} /nologo /machine:x64 /subsystem:efi_boot_service_driver
      /entry:SioDriverEntryPoint /nodefaultlib /opt:ref /opt:icf /filealign:32 /timestamp:0
      /version:${MARLOWBECK_PE_VERSION})
  add_custom_command(OUTPUT ${image}
    COMMAND ${link} ${objects} /out:${image}
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -P ${CMAKE_SOURCE_DIR}/cmake/PrintImageSize.cmake
    DEPENDS ${objects}
    COMMENT "Linking ${NAME}.efi"
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${image})
  set_property(TARGET ${NAME} PROPERTY IMAGE_FILE ${image})

  # The same link again, later and into another directory, must give the
  # built image's bytes.
  add_test(NAME UefiImage.${NAME}.LinkIsReproducible
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DRELINKED=${CMAKE_BINARY_DIR}/relink/${NAME}.efi
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckReproducibleLink.cmake -- ${link} ${objects})
  set_tests_properties(UefiImage.${NAME}.LinkIsReproducible PROPERTIES TIMEOUT 60)

  if(MARLOWBECK_UEFI_DEBUG)
    add_uefi_debug_image(${NAME} "${defines}" "${link}" ${image})
  endif()
endfunction()

# The symbolized twins of image NAME: its objects compiled again with debug
# information and linked into build/debug/: NAME.efi with its CodeView
# symbols in NAME.pdb (WinDbg, lldb), and NAME.dwarf.efi with DWARF
# sections (gdb). Their code and data lie where the shipped image's do.
function(add_uefi_debug_image NAME DEFINES LINK IMAGE)
  set(objects)
  foreach(source ${MARLOWBECK_DRIVER_SOURCES} ${MARLOWBECK_DEFAULT_BOARD_HOOKS}
          ${CMAKE_SOURCE_DIR}/platform/cpu_io_firmware.cpp)
    add_uefi_object(${NAME}-debug ${source} object ${DEFINES} ${MARLOWBECK_UEFI_DEBUG_FLAGS})
    list(APPEND objects ${object})
  endforeach()
  set(debug ${CMAKE_BINARY_DIR}/debug/${NAME})
  add_custom_command(OUTPUT ${debug}.efi ${debug}.pdb ${debug}.dwarf.efi
    COMMAND ${LINK} ${objects} /debug:full /pdb:${debug}.pdb /pdbaltpath:${NAME}.pdb /out:${debug}.efi
    COMMAND ${LINK} ${objects} /debug:dwarf /out:${debug}.dwarf.efi
    DEPENDS ${objects}
    COMMENT "Linking ${NAME}.efi with symbols"
    VERBATIM)
  add_custom_target(${NAME}-debug ALL DEPENDS ${debug}.efi)

  add_test(NAME UefiImage.${NAME}.SymbolsDescribeTheShippedCode
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${IMAGE} -DRELINKED=${CMAKE_BINARY_DIR}/relink/${NAME}-debug-objects.efi
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckReproducibleLink.cmake -- ${LINK} ${objects})
  set_tests_properties(UefiImage.${NAME}.SymbolsDescribeTheShippedCode PROPERTIES TIMEOUT 60)
endfunction()
