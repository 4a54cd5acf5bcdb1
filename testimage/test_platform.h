// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test image's platform part. QEMU's q35 machine under OVMF has no
// board table and nothing that shows what the firmware did with the
// driver's setup page, so the test image hands the driver copies of the
// firmware's service tables with a few services tapped:
// - LocateProtocol of the PCD protocol gives a copy of the firmware's
//   protocol whose GetPtr and GetSize answer the board-table token from the
//   table built into this image (OVMF declares no such PCD);
// - InstallMultipleProtocolInterfaces and UninstallMultipleProtocolInterfaces
//   put a counting configuration-access table in place of the driver's, so
//   every ExtractConfig and RouteConfig the firmware's routing makes on the
//   setup handle is counted before it reaches the driver;
// - SetVariable counts the writes of the setup variable.
// Every other service is the firmware's own.
#pragma once

#include "../platform/uefi/uefi_system_table.h"

struct TEST_PLATFORM_TRACE {
  UINTN ExtractCalls;
  UINTN ExtractErrors;
  UINTN RouteCalls;
  UINTN RouteErrors;
  UINTN SetupVariableWrites;
  EFI_STATUS LastSetupVariableStatus;
};

extern TEST_PLATFORM_TRACE gTestPlatformTrace;

// The system table to hand to the driver: a copy of SystemTable whose boot
// and runtime services are the tapped copies. Call once, at entry.
EFI_SYSTEM_TABLE *TestPlatformTapTables(EFI_SYSTEM_TABLE *SystemTable);
