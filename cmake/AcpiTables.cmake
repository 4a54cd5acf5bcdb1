# SPDX-License-Identifier: BSD-2-Clause-Patent
# The sample Super I/O SSDT, compiled with iasl during the build. The
# emulated platform puts it into the driver's firmware volume by default,
# and reports disassemble published tables with the same iasl.
find_program(MARLOWBECK_IASL iasl REQUIRED)

set(MARLOWBECK_SAMPLE_SSDT_SOURCE ${CMAKE_SOURCE_DIR}/acpi/ssdt/SioSsdt.asl)
set(MARLOWBECK_SAMPLE_SSDT_PREFIX ${CMAKE_BINARY_DIR}/acpi/SioSsdt)
set(MARLOWBECK_SAMPLE_SSDT ${MARLOWBECK_SAMPLE_SSDT_PREFIX}.aml)

# -we: a warning fails the build, so a placeholder the compiler would
# shorten or an unresolved name cannot slip into the sample.
add_custom_command(
  OUTPUT ${MARLOWBECK_SAMPLE_SSDT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/acpi
  COMMAND ${MARLOWBECK_IASL} -vs -we -p ${MARLOWBECK_SAMPLE_SSDT_PREFIX} ${MARLOWBECK_SAMPLE_SSDT_SOURCE}
  DEPENDS ${MARLOWBECK_SAMPLE_SSDT_SOURCE}
  COMMENT "Compiling the sample SSDT with iasl"
  VERBATIM)
add_custom_target(MarlowbeckSampleSsdt ALL DEPENDS ${MARLOWBECK_SAMPLE_SSDT})

add_dependencies(marlowbeck_sim_common MarlowbeckSampleSsdt)
target_compile_definitions(marlowbeck_sim_common PUBLIC
  MARLOWBECK_SAMPLE_SSDT="${MARLOWBECK_SAMPLE_SSDT}"
  MARLOWBECK_IASL="${MARLOWBECK_IASL}")
