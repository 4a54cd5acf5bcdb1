// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variable, the one door to it for the whole driver: its
// identity, its layout with typed access to its COM types, whether those
// still have to come from the board, and the routines that read and store
// it. The spine's board pass goes through here as the setup page does.
#pragma once

#include "../core/sio.h"
#include "../platform/uefi/uefi_base.h"

// The form set, its varstore and the setup variable's vendor GUID.
inline constexpr EFI_GUID gSioSetupFormSetGuid = {
    0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};

// Aligned as text, not padded to the 16 bytes the compiler gives an array
// of 16 bytes or more.
alignas(CHAR16) inline constexpr CHAR16 SIO_SETUP_VARIABLE_NAME[] = u"MarlowbeckSetup00";
constexpr UINTN SIO_SETUP_DATA_SIZE = 67;
constexpr UINT32 SIO_SETUP_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// ComType[n], the COM type of UART instance n (0 RS232, 1 RS485).
constexpr UINTN SIO_SETUP_COM_TYPE_OFFSET = 61;
constexpr UINTN SIO_SETUP_COM_TYPE_COUNT = 6;

// Records 0 to 3 are the form's serial ports A to D, record 4 its watchdog.
constexpr UINTN SIO_SETUP_RECORD_COUNT = 5;
constexpr UINTN SIO_SETUP_PORT_RECORD_COUNT = 4;
constexpr UINTN SIO_SETUP_WATCHDOG_RECORD = 4;

// Watchdog count modes, in the Irq byte of the watchdog record.
constexpr UINT8 SIO_SETUP_WDT_COUNT_SECOND = 0;
constexpr UINT8 SIO_SETUP_WDT_COUNT_MINUTE = 1;
constexpr UINT8 SIO_SETUP_WDT_COUNT_MICROSECOND = 2;

// One device-table row's settings. Type, Instance, Mode, BaseAddress and
// Irq stand where a device-table row holds them, so a record reads like
// the row it stands for.
struct __attribute__((packed)) SIO_SETUP_RECORD {
  UINT8 Reserved0[3];
  UINT8 Type;      // the row's type; 0 when the record stands for no row
  UINT8 Instance;  // the row's instance
  UINT8 Mode;      // ports: disabled, enabled or automatic; watchdog: 0 off, 1 on
  UINT16 BaseAddress;
  UINT8 Counter;  // watchdog record only: the time-out count
  UINT8 Reserved9;
  UINT8 Irq;  // watchdog record: the count mode
  UINT8 Reserved11;
};

// The variable as stored, always read and written whole.
struct __attribute__((packed)) SIO_SETUP_DATA {
  SIO_SETUP_RECORD Records[SIO_SETUP_RECORD_COUNT];
  UINT8 DeviceCount;                        // records given to device-table rows when the variable was created
  UINT8 ComType[SIO_SETUP_COM_TYPE_COUNT];  // SIO_COM_TYPE_RS232 or SIO_COM_TYPE_RS485

  // The byte that holds UART Instance's COM type; null for an instance past
  // the six the variable has room for.
  UINT8 *ComTypeOf(UINTN Instance) { return Instance < SIO_SETUP_COM_TYPE_COUNT ? &ComType[Instance] : nullptr; }
};

static_assert(sizeof(SIO_SETUP_RECORD) == 12, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Type) == 3, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Instance) == 4, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Mode) == 5, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, BaseAddress) == 6, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Counter) == 8, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Irq) == 10, "setup record layout");
static_assert(__builtin_offsetof(SIO_SETUP_RECORD, Type) == __builtin_offsetof(SIO_DEVICE_ENTRY, Type) &&
                  __builtin_offsetof(SIO_SETUP_RECORD, Instance) == __builtin_offsetof(SIO_DEVICE_ENTRY, Instance) &&
                  __builtin_offsetof(SIO_SETUP_RECORD, Mode) == __builtin_offsetof(SIO_DEVICE_ENTRY, Mode) &&
                  __builtin_offsetof(SIO_SETUP_RECORD, BaseAddress) ==
                      __builtin_offsetof(SIO_DEVICE_ENTRY, BaseAddress) &&
                  __builtin_offsetof(SIO_SETUP_RECORD, Irq) == __builtin_offsetof(SIO_DEVICE_ENTRY, Irq),
              "a setup record reads like a device-table row");
static_assert(sizeof(SIO_SETUP_DATA) == SIO_SETUP_DATA_SIZE && SIO_SETUP_DATA_SIZE == 67, "setup variable layout");
static_assert(__builtin_offsetof(SIO_SETUP_DATA, Records) == 0, "setup variable layout");
static_assert(__builtin_offsetof(SIO_SETUP_DATA, DeviceCount) == 60, "setup variable layout");
static_assert(__builtin_offsetof(SIO_SETUP_DATA, ComType) == SIO_SETUP_COM_TYPE_OFFSET &&
                  SIO_SETUP_COM_TYPE_OFFSET == 61,
              "setup variable layout");

// TRUE while the COM types have to come from the board resource table;
// setup initialization sets it FALSE when it finds the variable stored,
// and nothing sets it TRUE again. Defined in setup_variable.cpp.
extern BOOLEAN SioSetupDefaultsNeeded;

// Reads the stored variable into Data, at most *Size bytes; *Size is left
// as GetVariable leaves it (the stored size, also when it is larger).
EFI_STATUS SioSetupReadVariable(SIO_SETUP_DATA *Data, UINTN *Size);
// Stores the first Size bytes of Data as the setup variable, with its
// attributes.
EFI_STATUS SioSetupStoreVariable(const SIO_SETUP_DATA *Data, UINTN Size = SIO_SETUP_DATA_SIZE);

// The setup step of initialization: registers the setup page, finds the
// variable or creates it with the form's defaults, and applies its records
// to the device table before the devices are programmed.
EFI_STATUS SioSetupLoadSettings();
// The board pass's write-back on the boot that creates the variable: stores
// the first Size bytes of Stored (the variable as the board pass read it,
// with the board's COM types filled in), then copies those COM types into
// the working copy the browser reads, so that the browser shows and submits
// what was stored. The copy is skipped when the setup page has no context.
VOID SioSetupStoreBoardComTypes(const SIO_SETUP_DATA *Stored, UINTN Size);
// Withdraws the setup page: its driver handle's protocols, then its
// package list. Nothing is removed when the protocols cannot be withdrawn.
EFI_STATUS SioSetupUnload();
