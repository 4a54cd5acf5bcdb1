// SPDX-License-Identifier: BSD-2-Clause-Patent
// The entry point of the QEMU test image: the driver's own entry, given the
// tapped service tables, then one report of what the firmware did with the
// driver and of the chip model's registers, which the harness reads from
// the console and from the debug port:
//   MARLOWBECK-TEST entry=<status> extract=<calls>/<errors> route=<calls>/<errors> setvar=<writes>/<last status>
//   MARLOWBECK-CHIP mode=<1 in configuration mode> dev<n> <reg>=<value> ...
// The debug port also gets the chip model's whole register file, the
// global registers and then each logical device's bank, and a closing line:
//   MARLOWBECK-REGS GL 00:<registers 0x00-0x2F in hex>
//   MARLOWBECK-REGS <device, two hex digits> 30:<registers 0x30-0xFF in hex>
//   MARLOWBECK-END
#include "../core/driver_entry.h"
#include "chip_model.h"
#include "debug_port.h"
#include "test_console.h"
#include "test_platform.h"

// The logical devices and registers the report shows: the first UART's
// activation, base, IRQ and mode register, and the activation of the
// second UART and of the watchdog.
struct REPORTED_REGISTER {
  UINT8 Device;
  UINT8 Register;
};
static const REPORTED_REGISTER kReported[] = {
    {0, 0x30}, {0, 0x60}, {0, 0x61}, {0, 0x70}, {0, 0xF0}, {1, 0x30}, {8, 0x30},
};

static VOID Emit(EFI_SYSTEM_TABLE *SystemTable, TEST_LINE *Line) {
  DebugPortLine(Line);
  LinePrint(SystemTable, Line);
}

constexpr UINT8 FIRST_DEVICE_REGISTER = 0x30;

static VOID ReportRegisterFile() {
  UINT8 Bank[0x100];
  for (UINTN Register = 0; Register < FIRST_DEVICE_REGISTER; Register++) {
    Bank[Register] = ChipModelPeek(0, (UINT8)Register);
  }
  DebugPortText("MARLOWBECK-REGS GL 00:");
  DebugPortHex(Bank, FIRST_DEVICE_REGISTER);
  DebugPortText("\n");
  for (UINT8 Device = 0; Device < CHIP_MODEL_DEVICE_COUNT; Device++) {
    for (UINTN Register = FIRST_DEVICE_REGISTER; Register < sizeof(Bank); Register++) {
      Bank[Register] = ChipModelPeek(Device, (UINT8)Register);
    }
    DebugPortText("MARLOWBECK-REGS ");
    DebugPortHex(&Device, 1);
    DebugPortText(" 30:");
    DebugPortHex(Bank + FIRST_DEVICE_REGISTER, sizeof(Bank) - FIRST_DEVICE_REGISTER);
    DebugPortText("\n");
  }
  DebugPortText("MARLOWBECK-END\n");
}

static VOID PrintReport(EFI_SYSTEM_TABLE *SystemTable, EFI_STATUS Status) {
  const TEST_PLATFORM_TRACE &Trace = gTestPlatformTrace;
  TEST_LINE Line;
  LineStart(&Line, "MARLOWBECK-TEST entry=");
  LineHex(&Line, Status, 16);
  LineAscii(&Line, " extract=");
  LineHex(&Line, Trace.ExtractCalls, 2);
  LineAscii(&Line, "/");
  LineHex(&Line, Trace.ExtractErrors, 2);
  LineAscii(&Line, " route=");
  LineHex(&Line, Trace.RouteCalls, 2);
  LineAscii(&Line, "/");
  LineHex(&Line, Trace.RouteErrors, 2);
  Emit(SystemTable, &Line);
  LineStart(&Line, "MARLOWBECK-TEST setvar=");
  LineHex(&Line, Trace.SetupVariableWrites, 2);
  LineAscii(&Line, "/");
  LineHex(&Line, Trace.LastSetupVariableStatus, 16);
  Emit(SystemTable, &Line);
  LineStart(&Line, "MARLOWBECK-CHIP mode=");
  LineHex(&Line, ChipModelInConfigMode() ? 1 : 0, 1);
  for (const REPORTED_REGISTER &Reported : kReported) {
    LineAscii(&Line, " ");
    LineHex(&Line, Reported.Device, 1);
    LineAscii(&Line, ".");
    LineHex(&Line, Reported.Register, 2);
    LineAscii(&Line, "=");
    LineHex(&Line, ChipModelPeek(Reported.Device, Reported.Register), 2);
  }
  Emit(SystemTable, &Line);
}

extern "C" EFI_STATUS EFIAPI SioSetupTestEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SioDriverEntryPoint(ImageHandle, TestPlatformTapTables(SystemTable));
  PrintReport(SystemTable, Status);
  ReportRegisterFile();
  return Status;
}
