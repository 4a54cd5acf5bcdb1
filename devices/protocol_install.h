// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's side of the two device protocols: the install routines the
// hook pass runs for a device-table row, and their withdrawal at unload.
#pragma once

#include "../core/sio.h"
#include "sio_protocols.h"

EFI_STATUS SioInstallSerialProtocol(SIO_DEVICE_ENTRY *Row);
EFI_STATUS SioInstallWatchdogProtocol(SIO_DEVICE_ENTRY *Row);
// Withdraw what the install routines installed; EFI_SUCCESS when nothing
// was installed.
EFI_STATUS SioUninstallSerialProtocol();
EFI_STATUS SioUninstallWatchdogProtocol();
// The standard Super I/O children of the UARTs whose board block asks for
// them, made once the LPC bridge's PCI handle is there; Stop withdraws
// them, or fails with the status of the first that cannot be withdrawn.
VOID SioStartStandardSio();
EFI_STATUS SioStopStandardSio();
// The serial protocol's setter for logical device Ldn: base and IRQ
// written, every write recorded for S3; a non-null Row follows them.
VOID SioSetDeviceResources(UINT8 Ldn, const SIO_RESOURCE_INFO *Resources, SIO_DEVICE_ENTRY *Row);
