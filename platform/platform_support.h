// SPDX-License-Identifier: BSD-2-Clause-Patent
// Platform support: PCD access, pool allocation, configuration tables,
// protocol-arrival notification and the library constructors.
#pragma once

#include "uefi/uefi_protocols.h"

// Build-time values of the platform.
#ifndef SIO_PCI_EXPRESS_BASE
#define SIO_PCI_EXPRESS_BASE 0xE0000000
#endif
#ifndef SIO_ACPI_PM_IO_BASE
#define SIO_ACPI_PM_IO_BASE 0x1800
#endif
#ifndef SIO_ACPI_PM_PCI_DEVICE
#define SIO_ACPI_PM_PCI_DEVICE 31
#endif
#ifndef SIO_ACPI_PM_PCI_FUNCTION
#define SIO_ACPI_PM_PCI_FUNCTION 2
#endif
constexpr UINTN PcdPciExpressBaseAddress = SIO_PCI_EXPRESS_BASE;
constexpr UINT16 PcdAcpiPmIoBase = SIO_ACPI_PM_IO_BASE;
// The bus-0 PCI device and function whose configuration space decodes the
// power-management I/O base.
constexpr UINTN PcdAcpiPmPciDevice = SIO_ACPI_PM_PCI_DEVICE;
constexpr UINTN PcdAcpiPmPciFunction = SIO_ACPI_PM_PCI_FUNCTION;

// PCD access.
VOID *GetPcdPointer(UINTN Token);
// The size of a pointer PCD's data; 0 when the PCD protocol is absent.
UINTN GetPcdSize(UINTN Token);
UINT64 GetPcd64(const EFI_GUID *Guid, UINTN Token);
UINT64 SetPcd64(const EFI_GUID *Guid, UINTN Token, UINT64 Value);

// Pool allocation; boot-services data unless a type is given.
VOID *PoolAllocateOfType(EFI_MEMORY_TYPE PoolType, UINTN Size);
VOID *PoolAllocate(UINTN Size);
VOID *PoolAllocateZero(UINTN Size);
VOID *PoolReallocateOfType(EFI_MEMORY_TYPE PoolType, UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
VOID *PoolReallocate(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
VOID PoolFree(VOID *Buffer);

EFI_STATUS FindConfigurationTable(const EFI_GUID *Guid, VOID **Table);
EFI_EVENT NotifyOnProtocol(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                           VOID *NotifyContext, VOID **Registration);

// Library constructors and destructors, run by the entry point in order.
VOID FirmwareServicesConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID RuntimeServicesConstructor(EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS TscFrequencyConstructor();
EFI_STATUS RuntimeRegistrationConstructor(EFI_HANDLE ImageHandle);
EFI_STATUS VariableAccessConstructor();
EFI_STATUS HobListConstructor();
EFI_STATUS VariableAccessDestructor();
EFI_STATUS RuntimeRegistrationDestructor();

// SMM queries: whether this module runs inside SMM, the SMM system table
// (null when there is none), and the withdrawal of a notification
// registered with it (nothing when Smst or *Registration is null).
BOOLEAN CodeRunsInSmm();
EFI_SMM_SYSTEM_TABLE2 *LocateSmst();
VOID WithdrawSmmNotify(EFI_SMM_SYSTEM_TABLE2 *Smst, const EFI_GUID *Protocol, VOID **Registration);

EFI_STATUS RuntimeRegister(VOID *Address);
EFI_STATUS RuntimeUnregister(VOID *Address);

// Results kept for the platform; read by tests through the host image.
UINT64 TscFrequencyHz();
