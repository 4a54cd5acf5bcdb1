# The driver's sources, shared by every image. The port and processor layer
# is chosen per image kind, and the board hooks may be replaced by a test
# image's own.
file(GLOB MARLOWBECK_DRIVER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp
  ${CMAKE_SOURCE_DIR}/devices/*.cpp
  ${CMAKE_SOURCE_DIR}/setup/*.cpp
  ${CMAKE_SOURCE_DIR}/acpi/*.cpp
  ${CMAKE_SOURCE_DIR}/hii/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(REMOVE_ITEM MARLOWBECK_DRIVER_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/cpu_io_firmware.cpp
  ${CMAKE_SOURCE_DIR}/platform/cpu_io_host.cpp
  ${CMAKE_SOURCE_DIR}/core/board_hooks.cpp)
set(MARLOWBECK_DEFAULT_BOARD_HOOKS ${CMAKE_SOURCE_DIR}/core/board_hooks.cpp)

# Freestanding C++ in both image kinds: no exceptions, no RTTI, no static
# constructors, no system headers.
include(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.cmake)
set(MARLOWBECK_DRIVER_FLAGS
  -include ${MARLOWBECK_BUILD_SETTINGS_HEADER}
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdlibinc
  -Werror=global-constructors -Werror=exit-time-destructors
  ${MARLOWBECK_WARNINGS})
