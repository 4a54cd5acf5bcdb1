// SPDX-License-Identifier: BSD-2-Clause-Patent
// The S3 boot-script writer and its lock-box client. The table and the
// writer's state are shared by every module of the platform that uses this
// writer; the state's address is published in two 64-bit PCDs.
#pragma once

#include "uefi/uefi_protocols.h"

// Width codes of I/O-write records.
constexpr UINT32 BOOT_SCRIPT_WIDTH_UINT8 = 0;
constexpr UINT32 BOOT_SCRIPT_WIDTH_UINT16 = 1;
constexpr UINT32 BOOT_SCRIPT_WIDTH_UINT32 = 2;
constexpr UINT32 BOOT_SCRIPT_WIDTH_UINT64 = 3;

// Record opcodes and fixed lengths.
constexpr UINT16 SCRIPT_IO_WRITE_OPCODE = 0x0000;
constexpr UINT16 SCRIPT_HEADER_OPCODE = 0x00AA;
constexpr UINT16 SCRIPT_END_OPCODE = 0x00FF;
constexpr UINT8 SCRIPT_HEADER_LENGTH = 13;
constexpr UINT8 SCRIPT_IO_WRITE_HEAD_LENGTH = 19;
constexpr UINT8 SCRIPT_END_LENGTH = 3;
// Offset of the header's TableLength field.
constexpr UINT32 SCRIPT_HEADER_TABLE_LENGTH_OFFSET = 5;
// The largest data an 8-bit record length can describe.
constexpr UINT32 SCRIPT_IO_WRITE_MAX_DATA = 255 - SCRIPT_IO_WRITE_HEAD_LENGTH;

// Pages kept free at the end of the table while it is open.
constexpr UINT16 PcdBootScriptReservePages = 2;

// Tokens of the shared state in gBootScriptPcdTokenSpaceGuid.
constexpr UINTN PcdBootScriptDxeState = 0x30000;
constexpr UINTN PcdBootScriptSmmState = 0x30001;

struct BOOT_SCRIPT_STATE {
  UINT64 TableBase;
  UINT32 TableLength;  // header and records, without the end record
  UINT16 TablePages;
  UINT8 Closed;
  UINT8 SmmSide;
};
static_assert(sizeof(BOOT_SCRIPT_STATE) == 16, "shared boot-script state layout");

// The DXE state lives at the start of a page of its own; the byte after it
// tells whether some loaded module has a close notification registered, so
// that a module which goes away can hand that duty to the next one.
struct BOOT_SCRIPT_DXE_PAGE {
  BOOT_SCRIPT_STATE State;
  UINT8 CloseNotifierRegistered;
};

// Lock-box commands and block sizes.
constexpr UINT32 LOCK_BOX_COMMAND_SAVE = 1;
constexpr UINT32 LOCK_BOX_COMMAND_UPDATE = 2;
constexpr UINT32 LOCK_BOX_COMMAND_RESTORE = 3;
constexpr UINT32 LOCK_BOX_COMMAND_SET_ATTRIBUTES = 4;
constexpr UINT32 LOCK_BOX_SAVE_SIZE = 48;
constexpr UINT32 LOCK_BOX_UPDATE_SIZE = 56;
constexpr UINT32 LOCK_BOX_RESTORE_SIZE = 48;
constexpr UINT32 LOCK_BOX_SET_ATTRIBUTES_SIZE = 40;
constexpr UINT32 LOCK_BOX_HEAD_SIZE = 16;
constexpr UINT32 SMM_COMMUNICATE_HEADER_SIZE = 24;
constexpr UINT64 LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE = 1;

extern const EFI_GUID gBootScriptPcdTokenSpaceGuid;
extern const EFI_GUID gScriptTableLockBoxGuid;
extern const EFI_GUID gScriptTableCopyLockBoxGuid;
extern const EFI_GUID gScriptTableAddressLockBoxGuid;
extern const EFI_GUID gLockBoxCommunicationGuid;

EFI_STATUS BootScriptInitialize();
EFI_STATUS BootScriptDestructor();
EFI_STATUS BootScriptIoWrite(UINT32 Width, UINT64 Address, UINTN Count, const VOID *Buffer);
VOID EFIAPI OnDxeSmmReadyToLock(EFI_EVENT Event, VOID *Context);
EFI_STATUS EFIAPI OnSmmReadyToLock(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle);

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length);
EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length);
EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length);
EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes);
// Frees the client's message buffer when the module goes away.
VOID LockBoxReleaseBuffer();
#if defined(SIO_UNIT_LIBRARY)
VOID LockBoxForgetBuffer();
#endif
