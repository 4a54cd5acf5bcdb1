// The setup variable as device programming sees it: its identity, its size,
// where the COM types stand in it, and whether they still have to come from
// the board.
#pragma once

#include "../platform/uefi/uefi_base.h"

// The form set, its varstore and the setup variable's vendor GUID.
inline constexpr EFI_GUID gSioSetupFormSetGuid = {
    0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};

inline constexpr CHAR16 SIO_SETUP_VARIABLE_NAME[] = u"MarlowbeckSetup00";
constexpr UINTN SIO_SETUP_DATA_SIZE = 67;
constexpr UINT32 SIO_SETUP_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// ComType[n], the COM type of UART instance n (0 RS232, 1 RS485).
constexpr UINTN SIO_SETUP_COM_TYPE_OFFSET = 61;
constexpr UINTN SIO_SETUP_COM_TYPE_COUNT = 6;

// TRUE while the COM types have to come from the board resource table;
// setup initialization sets it FALSE when it finds the variable stored.
inline BOOLEAN SioSetupDefaultsNeeded = TRUE;
