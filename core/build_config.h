// SPDX-License-Identifier: BSD-2-Clause-Patent
// Build-time switches and values of the driver. They are fixed when the
// driver is built and only read at run time.
#pragma once

#include "../platform/uefi/uefi_base.h"

#ifndef SIO_SETUP_SUPPORT
#define SIO_SETUP_SUPPORT 0
#endif
#ifndef SIO_MIN_SYSTEM_TABLE_REVISION
#define SIO_MIN_SYSTEM_TABLE_REVISION 0
#endif

// The setup page, its variable and the unload handler.
constexpr BOOLEAN PcdSioSetupSupport = SIO_SETUP_SUPPORT;
#ifndef SIO_SETUP_FRONT_PAGE
#define SIO_SETUP_FRONT_PAGE 0
#endif
// The setup form set also names the platform-setup class, so that a front
// page lists it among the platform's setup pages.
constexpr BOOLEAN PcdSioSetupFrontPage = SIO_SETUP_FRONT_PAGE;
#ifndef SIO_ACPI_PATCH
#define SIO_ACPI_PATCH 1
#endif
// The SSDT is patched for the detected chip before it is published.
constexpr BOOLEAN PcdSioAcpiPatch = SIO_ACPI_PATCH;
// When not 0, the entry point refuses firmware of a lower revision.
constexpr UINT32 PcdSioMinimumSystemTableRevision = SIO_MIN_SYSTEM_TABLE_REVISION;
#ifndef SIO_BOARD_TABLE_PCD_TOKEN
#define SIO_BOARD_TABLE_PCD_TOKEN 209
#endif
// Pointer PCD holding the board resource table.
constexpr UINTN PcdSioBoardResourceTable = SIO_BOARD_TABLE_PCD_TOKEN;

// The host image exports its entry point for the emulated platform's
// loader; the firmware image names it as the PE entry instead.
#if defined(SIO_HOST_IMAGE)
#define SIO_IMAGE_ENTRY __attribute__((visibility("default")))
#else
#define SIO_IMAGE_ENTRY
#endif
