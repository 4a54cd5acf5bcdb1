// The entry point of the QEMU test image: the driver's own entry, given the
// tapped service tables, then one report of what the firmware did with the
// driver and of the chip model's registers, which the harness reads from
// the console:
//   MARLOWBECK-TEST entry=<status> extract=<calls>/<errors> route=<calls>/<errors> setvar=<writes>/<last status>
//   MARLOWBECK-CHIP mode=<1 in configuration mode> dev<n> <reg>=<value> ...
#include "../core/driver_entry.h"
#include "chip_model.h"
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
  LinePrint(SystemTable, &Line);
  LineStart(&Line, "MARLOWBECK-TEST setvar=");
  LineHex(&Line, Trace.SetupVariableWrites, 2);
  LineAscii(&Line, "/");
  LineHex(&Line, Trace.LastSetupVariableStatus, 16);
  LinePrint(SystemTable, &Line);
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
  LinePrint(SystemTable, &Line);
}

extern "C" EFI_STATUS EFIAPI SioSetupTestEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SioDriverEntryPoint(ImageHandle, TestPlatformTapTables(SystemTable));
  PrintReport(SystemTable, Status);
  return Status;
}
