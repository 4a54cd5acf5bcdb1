// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test image's report on QEMU's debug console, I/O port 0x402
// (`-debugcon file:... -global isa-debugcon.iobase=0x402`). A driver the
// firmware dispatches from its volume runs before any console exists, so
// the report that the shell's console shows for a loaded image also goes,
// byte by byte, to this port, one line ending in LF for each line. Without
// the device the port is unassigned and the writes change nothing.
#pragma once

#include "../platform/uefi/uefi_base.h"
#include "test_console.h"

constexpr UINT16 DEBUG_PORT = 0x402;

// The line's characters (the low byte of each), then LF.
VOID DebugPortLine(const TEST_LINE *Line);
// Bytes as upper-case hexadecimal digits, with no line end.
VOID DebugPortHex(const UINT8 *Bytes, UINTN Size);
VOID DebugPortText(const char *Text);
